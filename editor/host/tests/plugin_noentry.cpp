// Test plug-in without the declaration entry.
extern "C" __attribute__((visibility("default"))) int XoSomethingElse() { return 1; }
