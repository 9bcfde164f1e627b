// The real host for the audio filters plug-in's tests.
#pragma once

#include "pluginharness.h"

namespace afxtest {
using namespace xoplugtest;
}
