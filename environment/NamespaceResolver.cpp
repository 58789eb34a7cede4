/*
 * Finds the namespace text that applies to a module path. FindNamespace matches the path against
 * the two Program Files directories, the 64-bit one first, cuts out the installation's top
 * directory and hands it to SearchUpward, which tries one file per directory through
 * ReadNamespaceFile. Failed lookups and reads come back as empty strings; the reasons go only to
 * the observer, when there is one.
 */
#include "environment/NamespaceResolver.h"

#include "base/TextUnits.h"
#include "base/UniqueAny.h"
#include "environment/FoundOnce.h"
#include "environment/NamespaceFile.h"
#include "environment/SpecialFolder.h"

namespace qv::environment {
namespace {

using Outcome = NamespaceFileRead::Outcome;
using base::EqualsIgnoreCase;
using base::StartsWith;

// Only the two not-found codes mean absence; a sharing violation or denied access, for instance,
// counts as unreadable.
Outcome FailedOpen(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::Absent : Outcome::Unreadable;
}

}  // namespace

std::wstring NamespaceResolver::FindNamespace(const std::wstring& path) {
    std::wstring prefix;
    if (!IsUnderProgramFiles(path, static_cast<int>(SpecialFolder::ProgramFiles), prefix) &&
        !IsUnderProgramFiles(path, static_cast<int>(SpecialFolder::ProgramFilesX86), prefix))
        return std::wstring();

    // The walk ends at the installation's top directory, the one directly below Program Files.
    const std::size_t end = path.find(L'\\', prefix.size());
    // For C:\Program Files\App\bin\x.dll the prefix is 17 characters long and end is 20, so stop
    // becomes C:\Program Files\App. No further backslash means the module lies directly in Program
    // Files; one right at the prefix's end would give an empty directory name.
    if (end == std::wstring::npos || end == prefix.size()) {
        if (observer != nullptr) observer->OnStopDirectory(std::wstring());
        return std::wstring();
    }
    const std::wstring stop = path.substr(0, end);
    if (observer != nullptr) observer->OnStopDirectory(stop);
    return SearchUpward(path, stop);
}

bool NamespaceResolver::IsUnderProgramFiles(const std::wstring& path, int which, std::wstring& prefix) {
    std::wstring folder =
        which == static_cast<int>(SpecialFolder::ProgramFiles) ? ProgramFilesDirectory() : ProgramFilesX86Directory();
    if (folder.empty()) {
        if (observer != nullptr) observer->OnProgramFiles(which, folder, false);
        return false;
    }
    // The closing backslash makes the match end at a whole directory name: without it, C:\Program
    // Files would also match C:\Program Files (x86)\App.
    if (folder.back() != L'\\') folder += L'\\';
    const bool matched = StartsWith(path, folder, true);
    if (observer != nullptr) observer->OnProgramFiles(which, folder, matched);
    if (!matched) return false;
    prefix = folder;
    return true;
}

// Both directories are read once per process: each computation of the namespace asks for them
// (the plug-in computes it again for each library while none is found).
std::wstring NamespaceResolver::ProgramFilesDirectory() {
    // Shared by all resolvers in the process; a failed registry read becomes empty text, which is
    // not kept.
    static FoundOnce directory;
    // The 64-bit view: a 32-bit process on 64-bit Windows gets the 64-bit directory.
    return directory.Get([] { return ReadProgramFilesValue(L"ProgramFilesDir", KEY_WOW64_64KEY).value_or(L""); });
}

std::wstring NamespaceResolver::ProgramFilesX86Directory() {
    static FoundOnce directory;
    return directory.Get([] { return GetSpecialFolderPath(static_cast<int>(SpecialFolder::ProgramFilesX86)); });
}

std::wstring NamespaceResolver::SearchUpward(const std::wstring& path, const std::wstring& stop) {
    std::wstring current = path;
    std::wstring result;
    while (!current.empty() && result.empty()) {
        const std::size_t split = current.rfind(L'\\');
        if (split == std::wstring::npos) break;
        current.resize(split);
        result = ReadNamespaceFile(current);
        // Compared after the read, so that stop itself is searched too: from App\bin\x.dll the
        // walk reads in App\bin, then in App, and ends there even with nothing found.
        if (EqualsIgnoreCase(current, stop)) break;
    }
    return result;
}

// Every outcome is told before the file is closed; the codes are read only for the observer.
std::wstring NamespaceResolver::ReadNamespaceFile(const std::wstring& directory) {
    const std::wstring fileName = directory + L"\\namespace.txt";
    base::UniqueFileHandle file(CreateFileW(fileName.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        if (observer != nullptr) {
            // Saved before the record is built, since later calls can replace the thread's last
            // error.
            const DWORD error = GetLastError();
            observer->OnNamespaceFile({fileName, FailedOpen(error), error, 0, std::wstring()});
        }
        return std::wstring();
    }

    unsigned char buffer[kNamespaceFileBytes] = {};
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr)) {
        if (observer != nullptr) observer->OnNamespaceFile({fileName, Outcome::Unreadable, GetLastError(), 0, {}});
        return std::wstring();
    }
    // An empty file is a successful read of 0 bytes, so it is told as NoNamespace with error 0,
    // not as Unreadable.
    std::wstring nameSpace = DecodeNamespaceFile(buffer, read);
    if (observer != nullptr) {
        observer->OnNamespaceFile(
            {fileName, nameSpace.empty() ? Outcome::NoNamespace : Outcome::Found, 0, read, nameSpace});
    }
    return nameSpace;
}

}  // namespace qv::environment
