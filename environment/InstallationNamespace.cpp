#include "environment/InstallationNamespace.h"

#include <mutex>
#include <vector>

#include "environment/NamespaceResolver.h"

namespace {

struct NamespaceCache {
    std::mutex mutex;  // guards namespace_ and the whole computation
    std::wstring namespace_;
};

NamespaceCache& Cache()
{
    static NamespaceCache cache;
    return cache;
}

// The module's full path, however long: a result that fills the buffer may have been cut.
std::wstring ModuleFilePath(HMODULE module)
{
    std::vector<wchar_t> buffer(256);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

// A namespace names things below the installation: it must not be able to name a path.
bool IsValidNamespace(const std::wstring& text)
{
    return text.find_first_of(L"\\/.") == std::wstring::npos;
}

std::wstring ComputeNamespace(HMODULE module)
{
    const std::wstring path = ModuleFilePath(module);
    if (path.empty())
        return std::wstring();
    NamespaceResolver resolver;
    std::wstring result = resolver.FindNamespace(path);
    return IsValidNamespace(result) ? result : std::wstring();
}

}  // namespace

std::wstring GetInstallationNamespace(HMODULE module)
{
    NamespaceCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A found namespace is kept; an empty one is looked for again at the next call.
    if (cache.namespace_.empty())
        cache.namespace_ = ComputeNamespace(module);
    return cache.namespace_;
}
