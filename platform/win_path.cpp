#include "win_path.h"
