// Holds the tests' precompiled headers; no code of its own.
