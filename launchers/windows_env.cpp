#include "windows_env.h"
