// Numbers in the editor's files, scripts, settings and logs are written and read with the C
// library (printf, strtod and their kin), which follow the locale's LC_NUMERIC. A Qt application
// object sets every locale category from the environment, so under a language with a decimal
// comma "1.5" would be written "1,5" and read back as 1. Called right after the application object
// is made, before other threads start: numbers keep the C form, everything else (messages,
// character set, collation) stays the user's.
#pragma once

#include <clocale>

inline void vmUseCNumbers() { std::setlocale(LC_NUMERIC, "C"); }
