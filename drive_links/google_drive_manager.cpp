#include "google_drive_manager.h"
