#include "html.h"
