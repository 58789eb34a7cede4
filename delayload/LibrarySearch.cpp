#include "delayload/LibrarySearch.h"

#include "base/DefaultNamespaces.h"
#include "base/LastErrorKeeper.h"
#include "base/RegistryText.h"
#include "base/SystemDirectory.h"
#include "base/Text.h"
#include "base/TextUnits.h"
#include "base/UniqueAny.h"
#include "delayload/LibraryPath.h"

#include <utility>

namespace qv::delayload {
namespace {

using Place = LibrarySearchStep::Place;
using Outcome = LibrarySearchStep::Outcome;

struct ProductEntry {
    const wchar_t* key;
    unsigned product;
};

// Only in the namespace "default", compared with the lower-cased library name.
constexpr ProductEntry kLibraryProducts[] = {
    {L"kpapi32.dll", 1400},
    {L"kpapi64.dll", 1400},
};

// The library's own dependencies resolve beside it rather than beside the host.
constexpr DWORD kLoadFlags = LOAD_WITH_ALTERED_SEARCH_PATH;

std::wstring NamespaceKey(const std::wstring& namespaceName) {
    return L"SOFTWARE\\Quorvex\\NS\\" + namespaceName + L"\\ZRB\\DelayLoad";
}

std::wstring ProductKey(unsigned product) {
    return L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\" + std::to_wstring(product);
}

using Candidate = LibrarySearchObserver::Candidate;

// How an attempt ended: the search goes on unless it reached its end, a module loaded or a file
// an examining observer accepted.
struct AttemptEnd {
    HMODULE module = nullptr;
    bool reached = false;
};

// Where one attempt is made, and whom to tell how it went. Without an observer it only hands
// the module back: the telling never adds a call to the search itself.
class Attempt {
public:
    Attempt(LibrarySearchObserver* observer, Place place, unsigned product, std::wstring keyPath,
            const std::wstring& name)
        : observer(observer), place(place), product(product), keyPath(std::move(keyPath)), name(name) {}

    const std::wstring& KeyPath() const { return keyPath; }
    const std::wstring& Name() const { return name; }

    // Reports a miss: the search goes on. The caller's last-error code survives the observer.
    AttemptEnd Miss(Outcome outcome, DWORD error = 0, const std::wstring& path = std::wstring()) const {
        Tell(outcome, error, path);
        return AttemptEnd{};
    }
    AttemptEnd Loaded(HMODULE module, const std::wstring& path) const {
        Tell(Outcome::Loaded, 0, path);
        return AttemptEnd{module, true};
    }
    // A failed load: its code is read only for the observer.
    AttemptEnd LoadFailed(const std::wstring& path) const {
        if (observer != nullptr) Tell(Outcome::LoadFailed, GetLastError(), path);
        return AttemptEnd{};
    }
    AttemptEnd Accepted(const std::wstring& path) const {
        Tell(Outcome::Accepted, 0, path);
        return AttemptEnd{nullptr, true};
    }
    Candidate Examine(const std::wstring& path) const {
        return observer != nullptr ? observer->OnCandidate(path) : Candidate::Load;
    }

private:
    void Tell(Outcome outcome, DWORD error, const std::wstring& path) const {
        if (observer == nullptr) return;
        const base::LastErrorKeeper keep;
        observer->OnStep(LibrarySearchStep{place, product, keyPath, name, path, outcome, error});
    }

    LibrarySearchObserver* observer;
    Place place;
    unsigned product;
    std::wstring keyPath;
    const std::wstring& name;
};

AttemptEnd LoadFullPath(std::wstring path, const Attempt& attempt) {
    if (!IsFullyQualifiedPath(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return attempt.Miss(Outcome::NotFullPath, 0, path);
    }
    // The altered search takes the library's folder from the path only with backslashes.
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    const Candidate candidate = attempt.Examine(path);
    if (candidate == Candidate::Accept) return attempt.Accepted(path);
    if (candidate == Candidate::Reject) return attempt.LoadFailed(path);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kLoadFlags);
    return module != nullptr ? attempt.Loaded(module, path) : attempt.LoadFailed(path);
}

// The value as stored (no expansion), up to its first NUL: of a multi-string the first string.
// The key is closed before the library is loaded.
AttemptEnd LoadFromKey(const Attempt& attempt) {
    std::wstring path;
    {
        base::UniqueRegistryKey key;
        const LONG opened =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, attempt.KeyPath().c_str(), 0, KEY_QUERY_VALUE, key.Receive());
        if (opened != ERROR_SUCCESS) return attempt.Miss(Outcome::KeyAbsent, static_cast<DWORD>(opened));
        std::wstring units;
        const LONG read = base::ReadRegistryTextUnits(key.Get(), attempt.Name().c_str(),
                                                      base::RegistryTextTypes::StringsAndMultiStrings, units);
        if (read == ERROR_UNSUPPORTED_TYPE) return attempt.Miss(Outcome::NotText);
        if (read != ERROR_SUCCESS) return attempt.Miss(Outcome::ValueAbsent, static_cast<DWORD>(read));
        path = base::UpToFirstNul(std::move(units));
    }
    if (path.empty()) return attempt.Miss(Outcome::EmptyText);
    return LoadFullPath(std::move(path), attempt);
}

AttemptEnd LoadFromProduct(unsigned product, const std::wstring& name, LibrarySearchObserver* observer) {
    return LoadFromKey(Attempt(observer, Place::ProductKey, product, ProductKey(product), name));
}

AttemptEnd LoadFromSystemDirectory(const std::wstring& name, LibrarySearchObserver* observer) {
    const Attempt attempt(observer, Place::SystemDirectory, 0, std::wstring(), name);
    std::wstring path = base::SystemDirectoryFile(name);
    if (path.empty()) return attempt.Miss(Outcome::NoDirectory);
    return LoadFullPath(std::move(path), attempt);
}

// Holds no owning object: an exception that the library raises here may be resumed above us.
void AnnounceNamespace(HMODULE module, const std::wstring& namespaceName) {
    auto dependencies = reinterpret_cast<ZrbDelayLoadDependenciesFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, kZrbDelayLoadDependenciesExport)));
    if (dependencies == nullptr) return;
    ZrbDependencies record{sizeof(ZrbDependencies), 0, namespaceName.empty() ? nullptr : namespaceName.c_str(),
                           nullptr};
    dependencies(&record);
}

}  // namespace

// Steps of the search up to the first library that loads; every miss just moves on.
HMODULE SearchLibrary(const std::string& narrowName, const std::wstring& namespaceName,
                      LibrarySearchObserver* observer) {
    const std::wstring name = base::AnsiToUtf16(narrowName);
    if (name.empty()) {
        // An empty value name would read the key's default value instead of a library's path.
        if (observer != nullptr) observer->OnUnconvertibleName();
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!namespaceName.empty()) {
        const Attempt attempt(observer, Place::NamespaceKey, 0, NamespaceKey(namespaceName), name);
        const AttemptEnd end = LoadFromKey(attempt);
        if (end.reached) return end.module;
    }
    // A default namespace's libraries lie in its product's key.
    if (const base::DefaultNamespace* entry = base::FindDefaultNamespace(namespaceName)) {
        const AttemptEnd end = LoadFromProduct(entry->product, name, observer);
        if (end.reached) return end.module;
    }
    if (namespaceName == L"default") {
        const std::wstring lower = base::AsciiLower(name);
        for (const auto& entry : kLibraryProducts) {
            if (lower != entry.key) continue;
            const AttemptEnd end = LoadFromProduct(entry.product, name, observer);
            if (end.reached) return end.module;
            break;
        }
    }
    return LoadFromSystemDirectory(name, observer).module;
}

HMODULE LoadFromRegistryKey(const std::wstring& keyPath, const std::wstring& name) {
    return LoadFromKey(Attempt(nullptr, Place::NamespaceKey, 0, keyPath, name)).module;
}

HMODULE FindLibrary(const std::string& name, const std::wstring& namespaceName) {
    HMODULE module = SearchLibrary(name, namespaceName);
    if (module != nullptr) AnnounceNamespace(module, namespaceName);
    return module;
}

}  // namespace qv::delayload
