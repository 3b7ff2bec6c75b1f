#include "drive_download.h"
