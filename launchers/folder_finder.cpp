#include "folder_finder.h"
