#include "zip_extract.h"
