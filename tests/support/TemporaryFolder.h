#pragma once
// A fresh folder of the test's own, below the temporary folder or a parent the test names.
#include <string>

namespace testing_support {

// <parent>\<stem>-<process id>-<serial>, emptied of anything a process with the same id left behind;
// removed with everything in it at the end (the parent folders made for it stay).
class TemporaryFolder {
public:
    // Below the temporary folder.
    explicit TemporaryFolder(const std::wstring& stem);
    // Below `parent`, which is made first, with every folder above it that is missing.
    TemporaryFolder(const std::wstring& parent, const std::wstring& stem);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // False if the folder could not be made.
    bool Created() const { return created; }
    const std::wstring& Path() const { return path; }
    // <folder>\<name>, made on demand.
    std::wstring Folder(const std::wstring& name) const;
    // Copies `source` to <folder>\<subfolder>\<name>; the copy's full path, or empty on failure.
    std::wstring Copy(const std::wstring& source, const std::wstring& subfolder, const std::wstring& name) const;

private:
    void Create(const std::wstring& parent, const std::wstring& stem);

    std::wstring path;
    bool created = false;
};

}  // namespace testing_support
