#pragma once
#include <windows.h>

#include <string>

namespace qv::base {

// The full path of a loaded module's file (null: the running program's), however long it is: a
// read that fills the buffer may have been cut, so it is read again into one twice the size.
// Empty when the system cannot give it (GetLastError() then says why).
[[nodiscard]] std::wstring ModuleFilePath(HMODULE module);

}  // namespace qv::base
