#include "icons.h"

#include "icons.inc"
