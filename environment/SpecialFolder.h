#pragma once
// Paths of well-known Windows folders, machine-wide (ids 0-7) or per user (ids 8-20).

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
std::wstring GetSpecialFolderPath(int id, const std::wstring& userSid);
std::wstring GetSpecialFolderPath(int id);

}  // namespace qv::environment
