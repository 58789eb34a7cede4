#pragma once
// Where the build puts the programs and libraries the tests start and load, and where a loaded
// module lies.
#include <windows.h>

#include <string>

namespace testing_support {

// The full path of a loaded module (null: the running program), as long as it is; empty when it
// cannot be read.
std::wstring ModulePath(HMODULE module);

// The folder of the running test program (<build>\bin), without a trailing backslash.
std::wstring BinDirectory();
// <build>\bin\standins: the stand-ins of the closed libraries and kpapictl.exe.
std::wstring StandinDirectory();

}  // namespace testing_support
