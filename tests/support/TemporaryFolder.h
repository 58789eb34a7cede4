#pragma once
// A fresh folder of the test's own below the temporary folder.
#include <string>

namespace testing_support {

// <temp>\<stem>-<process id>-<serial>, emptied of anything a process with the same id left behind;
// removed with everything in it at the end.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::wstring& stem);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // False if the folder could not be made.
    bool Created() const { return created; }
    const std::wstring& Path() const { return path; }

private:
    std::wstring path;
    bool created = false;
};

}  // namespace testing_support
