#include "script_internal.h"
