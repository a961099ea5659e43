#pragma once
// Symbols of the COM runtime library are exported explicitly; everything else is hidden.
#define COM_API __attribute__((visibility("default")))

// Entry points that a COM server library exports (DllGetClassObject, ...).
#define COM_EXPORT extern "C" __attribute__((visibility("default")))

// Per-library state (object counts, the server module, string tables) must stay
// private to each shared library even when it lives in an inline variable or
// function of a header; hidden visibility keeps the dynamic linker from merging
// the copies of different libraries into one.
#define COM_PER_LIBRARY __attribute__((visibility("hidden")))
