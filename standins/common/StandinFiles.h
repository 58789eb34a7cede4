#pragma once
// Files of the stand-ins' state directory, shared by several processes: where it is, whole-file
// reads and atomic replacement, appends, and the cross-process lock that serialises them.
#include <windows.h>

#include <optional>
#include <string>

#include "base/UniqueAny.h"

namespace standin {

// KIV_STANDIN_STATE when set and not empty, else %USERPROFILE%\kiv-standin. Read on every call,
// so that a process can switch to a fresh directory between test cases. Created when missing.
std::wstring stateDirectory();

std::wstring joinPath(const std::wstring& directory, const std::wstring& name);
bool ensureDirectory(const std::wstring& path);

std::optional<std::string> readWholeFile(const std::wstring& path);
// Writes a sibling temporary file and renames it over `path`: readers see old or new, never half.
bool replaceFile(const std::wstring& path, const std::string& content);
bool appendToFile(const std::wstring& path, const std::string& content);

// Cross-process mutex of one state directory; every read-modify-write of its files holds it.
class StateLock {
public:
    explicit StateLock(const std::wstring& directory);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    qv::base::UniqueHandle mutex_;
    bool owned_;
};

}  // namespace standin
