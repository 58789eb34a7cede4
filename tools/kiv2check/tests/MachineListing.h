#pragma once
// What a run of the check could have changed, listed so that two listings taken before and after
// compare equal exactly when nothing changed: files and folders (attributes, size, last-write
// time, the contents' hash) and registry keys (last-write time, every value's type and bytes).
#include <windows.h>

#include <string>
#include <vector>

class MachineListing {
public:
    // Every file and folder below `folder`, recursively (reparse points are listed, not
    // followed); a missing folder is listed as missing.
    void AddTree(const std::wstring& folder);
    // Only the named entries of `folder` (the system directory), and the folder itself.
    void AddEntries(const std::wstring& folder, const std::vector<std::wstring>& names);
    // Every key below root\path in the view `view` (0 or a KEY_WOW64_* flag), recursively.
    void AddKey(HKEY root, const std::wstring& path, REGSAM view);

    // The lines of one listing that the other lacks, each marked "-" (before only) or "+".
    static std::string Changes(const MachineListing& before, const MachineListing& after);

private:
    void AddFile(const std::wstring& path, const WIN32_FIND_DATAW& data);
    void AddKeyContents(HKEY key, const std::wstring& name);

    std::vector<std::string> lines;
};
