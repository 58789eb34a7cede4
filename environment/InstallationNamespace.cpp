#include "environment/InstallationNamespace.h"

#include <mutex>

#include "base/ModuleFilePath.h"
#include "environment/NamespaceResolver.h"

namespace qv::environment {
namespace {

struct NamespaceCache {
    std::mutex mutex;  // guards nameSpace and the whole computation
    std::wstring nameSpace;
};

NamespaceCache& Cache() {
    static NamespaceCache cache;
    return cache;
}

// A namespace names things below the installation: it must not be able to name a path.
bool IsValidNamespace(const std::wstring& text) { return text.find_first_of(L"\\/.") == std::wstring::npos; }

std::wstring ComputeNamespace(HMODULE module) {
    const std::wstring path = base::ModuleFilePath(module);
    if (path.empty()) return std::wstring();
    return ResolveInstallationNamespace(path);
}

}  // namespace

std::wstring ResolveInstallationNamespace(const std::wstring& modulePath, NamespaceObserver* observer) {
    NamespaceResolver resolver(observer);
    std::wstring result = resolver.FindNamespace(modulePath);
    if (IsValidNamespace(result)) return result;
    if (observer != nullptr) observer->OnRejected(result);
    return std::wstring();
}

std::wstring GetInstallationNamespace(HMODULE module) {
    NamespaceCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A found namespace is kept; an empty one is looked for again at the next call.
    if (cache.nameSpace.empty()) cache.nameSpace = ComputeNamespace(module);
    return cache.nameSpace;
}

std::wstring PreparationName(const std::wstring& nameSpace) {
    return nameSpace.empty() ? std::wstring(L"lm_default") : L"lm_" + nameSpace;
}

}  // namespace qv::environment
