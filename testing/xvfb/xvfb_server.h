// The rig's server, started and stopped by its main (xvfb_main.cpp).
#pragma once

#include <QString>

namespace vmx {

// Starts Xvfb on a free display and sets this process's environment for it; false with the reason.
bool startServer(QString* error);
void stopServer();

// Pictures kept with keepOnFailure (and grab with a label) during the current test.
void clearKept();
// Saves them into xvfb-shots/ under the test's name; prints the paths.
void saveKept(const QString& test);

} // namespace vmx
