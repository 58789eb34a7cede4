#include "base/RegistryText.h"

#include <utility>

#include "base/UniqueAny.h"

namespace qv::base {
namespace {

// A value that keeps growing between the size query and the read is given up on after this many.
constexpr int kReadAttempts = 8;

bool IsAccepted(DWORD type, RegistryTextTypes accepted) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) return true;
    return type == REG_MULTI_SZ && accepted == RegistryTextTypes::StringsAndMultiStrings;
}

}  // namespace

LONG ReadRegistryTextUnits(HKEY key, const wchar_t* name, RegistryTextTypes accepted, std::wstring& units,
                           DWORD* type) {
    units.clear();
    // The first query reads into a buffer of its own, which holds the usual value (a path) whole:
    // one round trip to the registry instead of a size query and a read. A longer value is
    // measured by that same query and read below.
    wchar_t first[kRegistryTextFirstReadBytes / sizeof(wchar_t)];
    DWORD found = REG_NONE;
    DWORD size = sizeof(first);
    LONG status = RegQueryValueExW(key, name, nullptr, &found, reinterpret_cast<BYTE*>(first), &size);
    if (status == ERROR_SUCCESS) {
        if (type != nullptr) *type = found;
        if (!IsAccepted(found, accepted)) return ERROR_UNSUPPORTED_TYPE;
        units.assign(first, size / sizeof(wchar_t));
        return ERROR_SUCCESS;
    }
    if (status != ERROR_MORE_DATA) return status;
    status = ERROR_SUCCESS;  // `size` is the value's size now
    for (int attempt = 0; attempt < kReadAttempts && status == ERROR_SUCCESS; ++attempt) {
        if (type != nullptr) *type = found;
        if (!IsAccepted(found, accepted)) return ERROR_UNSUPPORTED_TYPE;
        // One unit more than asked for, so that the read of an odd size has room for its byte.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, name, nullptr, &found, reinterpret_cast<BYTE*>(&buffer[0]), &read);
        if (status == ERROR_MORE_DATA) {
            size = read;
            status = ERROR_SUCCESS;
            continue;
        }
        if (status != ERROR_SUCCESS) break;
        if (type != nullptr) *type = found;
        if (!IsAccepted(found, accepted)) return ERROR_UNSUPPORTED_TYPE;
        buffer.resize(read / sizeof(wchar_t));
        units.swap(buffer);
        return ERROR_SUCCESS;
    }
    return status == ERROR_SUCCESS ? ERROR_MORE_DATA : status;
}

LONG ReadRegistryTextUnits(HKEY hive, const wchar_t* path, const wchar_t* name, REGSAM extraAccess,
                           RegistryTextTypes accepted, std::wstring& units, DWORD* type) {
    units.clear();
    UniqueRegistryKey key;
    const LONG status = RegOpenKeyExW(hive, path, 0, KEY_QUERY_VALUE | extraAccess, key.Receive());
    if (status != ERROR_SUCCESS) return status;
    return ReadRegistryTextUnits(key.Get(), name, accepted, units, type);
}

std::wstring WithoutTerminator(std::wstring units) {
    if (!units.empty() && units.back() == L'\0') units.pop_back();
    return units;
}

std::wstring UpToFirstNul(std::wstring units) {
    const std::size_t end = units.find(L'\0');
    if (end != std::wstring::npos) units.resize(end);
    return units;
}

std::wstring ReadRegistryString(HKEY hive, const wchar_t* path, const wchar_t* name, REGSAM extraAccess) {
    std::wstring units;
    if (ReadRegistryTextUnits(hive, path, name, extraAccess, RegistryTextTypes::Strings, units) != ERROR_SUCCESS) {
        return std::wstring();
    }
    return WithoutTerminator(std::move(units));
}

}  // namespace qv::base
