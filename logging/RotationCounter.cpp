#include "logging/RotationCounter.h"

namespace QvZrbLogging {

bool RotationCounter::Open(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    file.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    FILE_STANDARD_INFO information{};
    if (!GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &information, sizeof(information)) ||
        information.NumberOfLinks != 1 || information.DeletePending) {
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
