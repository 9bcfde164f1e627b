// Per-instance records behind the clip's data word. The host can hand a render or delete call
// the word of the clip's previous effect, so a word is taken as a record only when this library
// made it for that transition; another word is neither read nor freed.
#pragma once

namespace tw {

enum class Owner { SmoulderingPaper, Fractal };

// Notes a record this library made (after it is allocated) and forgets it (before it is freed).
void adopt(void* record, Owner owner);
void release(void* record);
// Whether the word is a live record of that transition.
bool owns(const void* word, Owner owner);

} // namespace tw
