// A settings-platform library whose own delay-load initialisation fails: it delay-loads a library
// that exists nowhere, so calling its initialisation entry raises the binder's "module not found"
// with the inner library's name.
#include <cstdint>

extern "C" std::int32_t __cdecl QvAbsentDependencyFunction(void);

extern "C" std::int32_t __cdecl QVKP_DelayLoadInitialize(void) { return QvAbsentDependencyFunction(); }
