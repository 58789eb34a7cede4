#pragma once
// A copy of a file placed for the length of a scope (the system directory, the current folder, a
// folder on PATH) and taken away again. A target that is already there is left alone.
#include <string>

namespace testing_support {

class PlacedFile {
public:
    PlacedFile(const std::wstring& source, std::wstring target);
    ~PlacedFile();
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;

    bool Placed() const { return placed; }
    const std::wstring& Path() const { return target; }

private:
    std::wstring target;
    bool placed = false;
};

}  // namespace testing_support
