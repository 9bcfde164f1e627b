// The real host for the transitions plug-in's tests.
#pragma once

#include "pluginharness.h"

namespace twtest {
using namespace xoplugtest;
}
