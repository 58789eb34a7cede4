#include "delayload/LibrarySearch.h"

#include "delayload/LibraryPath.h"
#include "base/Text.h"
#include "base/UniqueAny.h"

#include <vector>

using qv::delayload::IsFullyQualifiedPath;

namespace {

struct ProductEntry {
    const wchar_t* key;
    unsigned product;
};

// Compared exactly with the namespace, in this order; the first match counts.
constexpr ProductEntry kNamespaceProducts[] = {
    {L"default", 100},
    {L"lm_default", 1400},
    {L"vno_default", 1500},
};

// Only in the namespace "default", compared with the lower-cased library name.
constexpr ProductEntry kLibraryProducts[] = {
    {L"kpapi32.dll", 1400},
    {L"kpapi64.dll", 1400},
};

// The library's own dependencies resolve beside it rather than beside the host.
constexpr DWORD kLoadFlags = LOAD_WITH_ALTERED_SEARCH_PATH;

std::wstring NamespaceKey(const std::wstring& namespaceName)
{
    return L"SOFTWARE\\Quorvex\\NS\\" + namespaceName + L"\\ZRB\\DelayLoad";
}

std::wstring ProductKey(unsigned product)
{
    return L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\" + std::to_wstring(product);
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The value as stored (no expansion), up to its first NUL: of a multi-string the first string.
std::wstring ReadLibraryPath(const std::wstring& keyPath, const std::wstring& name)
{
    qv::base::UniqueRegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        !IsTextType(type))
        return {};
    std::vector<wchar_t> units((size + 1) / 2 + 1, L'\0');
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &size) !=
            ERROR_SUCCESS ||
        !IsTextType(type))
        return {};
    std::wstring path(units.data(), size / 2);
    const auto end = path.find(L'\0');
    if (end != std::wstring::npos) path.resize(end);
    return path;
}

HMODULE LoadFullPath(std::wstring path)
{
    if (!IsFullyQualifiedPath(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    // The altered search takes the library's folder from the path only with backslashes.
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return LoadLibraryExW(path.c_str(), nullptr, kLoadFlags);
}

std::wstring SystemDirectory()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.assign(length, L'\0');
        length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length >= buffer.size()) length = 0;
    }
    return std::wstring(buffer.data(), length);
}

std::wstring AsciiLower(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

HMODULE LoadFromProduct(unsigned product, const std::wstring& name)
{
    return LoadFromRegistryKey(ProductKey(product), name);
}

// Steps of the search up to the first library that loads; every miss just moves on.
HMODULE SearchLibrary(const std::string& narrowName, const std::wstring& namespaceName)
{
    const std::wstring name = qv::base::AnsiToUtf16(narrowName);
    if (name.empty()) {
        // An empty value name would read the key's default value instead of a library's path.
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!namespaceName.empty())
        if (HMODULE module = LoadFromRegistryKey(NamespaceKey(namespaceName), name)) return module;
    for (const auto& entry : kNamespaceProducts) {
        if (namespaceName != entry.key) continue;
        if (HMODULE module = LoadFromProduct(entry.product, name)) return module;
        break;
    }
    if (namespaceName == L"default") {
        const std::wstring lower = AsciiLower(name);
        for (const auto& entry : kLibraryProducts) {
            if (lower != entry.key) continue;
            if (HMODULE module = LoadFromProduct(entry.product, name)) return module;
            break;
        }
    }
    std::wstring path = SystemDirectory();
    if (path.empty()) return nullptr;
    if (path.back() != L'\\') path += L'\\';
    return LoadFullPath(path + name);
}

// Holds no owning object: an exception that the library raises here may be resumed above us.
void AnnounceNamespace(HMODULE module, const std::wstring& namespaceName)
{
    auto dependencies = reinterpret_cast<ZrbDelayLoadDependenciesFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, kZrbDelayLoadDependenciesExport)));
    if (dependencies == nullptr) return;
    ZrbDependencies record{sizeof(ZrbDependencies), 0, namespaceName.empty() ? nullptr : namespaceName.c_str(),
                           nullptr};
    dependencies(&record);
}

}  // namespace

HMODULE LoadFromRegistryKey(const std::wstring& keyPath, const std::wstring& name)
{
    const std::wstring path = ReadLibraryPath(keyPath, name);
    if (path.empty()) return nullptr;
    return LoadFullPath(path);
}

HMODULE FindLibrary(const std::string& name, const std::wstring& namespaceName)
{
    HMODULE module = SearchLibrary(name, namespaceName);
    if (module != nullptr) AnnounceNamespace(module, namespaceName);
    return module;
}
