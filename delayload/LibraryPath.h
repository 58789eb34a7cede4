#pragma once
// Library paths that the loader takes literally.

#include <string>

namespace qv::delayload {

// True for a drive-absolute path ("C:\dir\x.dll") or a UNC or device path ("\\server\share\x",
// "\\?\C:\x"). False for bare names and for paths that depend on the current directory or drive
// ("x.dll", "dir\x.dll", ".\x.dll", "C:x.dll", "\dir\x.dll"): the loader would resolve those
// through its search order or the current directory.
[[nodiscard]] bool IsFullyQualifiedPath(const std::wstring& path);

}  // namespace qv::delayload
