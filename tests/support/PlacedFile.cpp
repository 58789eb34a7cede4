/*
 * Copies a file on construction, failing if the target exists, and deletes on destruction only a
 * copy it made.
 */
#include "tests/support/PlacedFile.h"

#include <windows.h>

#include <utility>

namespace testing_support {

PlacedFile::PlacedFile(const std::wstring& source, std::wstring target) : target(std::move(target)) {
    placed = CopyFileW(source.c_str(), this->target.c_str(), TRUE) != FALSE;
}

PlacedFile::~PlacedFile() {
    if (placed) DeleteFileW(target.c_str());
}

}  // namespace testing_support
