// Holds the libraries' shared precompiled headers; no code of its own.
