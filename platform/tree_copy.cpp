#include "tree_copy.h"
