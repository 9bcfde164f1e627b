#pragma once

namespace videnc {

// The text of settings-check message "V<number>:...", or null.
const char* checkMessage(int number);

} // namespace videnc
