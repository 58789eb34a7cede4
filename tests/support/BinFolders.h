#pragma once
// Where the build puts the programs and libraries the tests start and load. Where a loaded module
// lies is qv::base::ModuleFilePath.
#include <string>

namespace testing_support {

// The folder of the running test program (<build>\bin), without a trailing backslash.
std::wstring BinDirectory();
// <build>\bin\standins: the stand-ins of the closed libraries and kpapictl.exe.
std::wstring StandinDirectory();

}  // namespace testing_support
