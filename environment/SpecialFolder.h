#pragma once
// Paths of well-known Windows folders, machine-wide (ids 0-7) or per user (ids 8-20).

#include <cstdint>
#include <optional>
#include <string>

namespace qv::environment {

// The folder ids. The interface takes them as plain ints: static_cast<int>(SpecialFolder::...).
enum class SpecialFolder : int {
    CommonAppData = 0,
    CommonDesktop = 1,
    CommonStartMenu = 2,
    CommonPrograms = 3,
    CommonStartup = 4,
    ProgramFiles = 5,
    ProgramFilesX86 = 6,
    // 7 is reserved: no folder.
    AppData = 8,
    LocalAppData = 9,
    Desktop = 10,
    Personal = 11,
    MyPictures = 12,
    MyMusic = 13,
    MyVideo = 14,
    Favorites = 15,
    StartMenu = 16,
    Programs = 17,
    Startup = 18,
    Cache = 19,
    Profile = 20,
};

// The folder's path, environment references expanded; empty when it cannot be found. With a
// user SID the per-user folders are those of that user (no shell fallback then).
[[nodiscard]] std::wstring GetSpecialFolderPath(int id, const std::wstring& userSid);
[[nodiscard]] std::wstring GetSpecialFolderPath(int id);

// The one read of a Program Files directory from the machine's version key ("ProgramFilesDir",
// "ProgramFilesDir (x86)"), as stored (not expanded), in the registry view `viewFlags` (0: the
// process's own; KEY_WOW64_64KEY: the 64-bit one). Nothing when the value cannot be read.
[[nodiscard]] std::optional<std::wstring> ReadProgramFilesValue(const wchar_t* valueName, std::uint32_t viewFlags);

}  // namespace qv::environment
