#pragma once
// The stand-ins keep their state in the folder that KIV_STANDIN_STATE names.
#include <string>

#include "tests/support/TemporaryFolder.h"

namespace testing_support {

// A fresh state folder, named in KIV_STANDIN_STATE for this process and the children it starts
// while the object lives. At the end the previous value (or none) is current again and the folder
// is removed.
class StandinStateFolder {
public:
    explicit StandinStateFolder(const std::wstring& stem);
    ~StandinStateFolder();
    StandinStateFolder(const StandinStateFolder&) = delete;
    StandinStateFolder& operator=(const StandinStateFolder&) = delete;

    // False if the folder could not be made or named.
    bool Ready() const { return ready; }
    const std::wstring& Path() const { return folder.Path(); }
    // <folder>\<name>
    std::wstring File(const std::wstring& name) const { return folder.Path() + L"\\" + name; }

private:
    TemporaryFolder folder;
    std::wstring previous;
    bool hadPrevious = false;
    bool ready = false;
};

}  // namespace testing_support
