#include "logging/RotationCounter.h"

namespace QvZrbLogging {
namespace {

// What a query cannot tell counts against the file.
bool IsPlainFileWithOneName(HANDLE file) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)) &&
           standard.NumberOfLinks == 1 && !standard.DeletePending && !standard.Directory;
}

}  // namespace

bool RotationCounter::Open(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    // A reparse point at the name is opened itself rather than followed, and then refused.
    file.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    if (!IsPlainFileWithOneName(file.Get())) {
        file.Reset();
        return false;
    }
    // A new file grows to the mapping's four bytes, all zero.
    mapping.Reset(CreateFileMappingW(file.Get(), nullptr, PAGE_READWRITE, 0, sizeof(LONG), nullptr));
    if (mapping) view.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (view) return true;
    mapping.Reset();
    file.Reset();
    return false;
}

std::uint32_t RotationCounter::Value() const { return IsOpen() ? static_cast<std::uint32_t>(*Count()) : 0; }

void RotationCounter::Bump() {
    if (IsOpen()) InterlockedIncrement(Count());
}

}  // namespace QvZrbLogging
