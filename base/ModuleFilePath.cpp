#include "base/ModuleFilePath.h"

#include <vector>

namespace qv::base {
namespace {

// The first buffer holds the usual path whole.
constexpr std::size_t kFirstUnits = 256;

}  // namespace

std::wstring ModuleFilePath(HMODULE module) {
    std::vector<wchar_t> buffer(kFirstUnits);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qv::base
