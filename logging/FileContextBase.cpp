#include "logging/FileContextBase.h"

#include "base/DefaultNamespaces.h"
#include "logging/LogConfiguration.h"
#include "logging/LogLevels.h"
#include "logging/ProcessIdentity.h"

namespace QvZrbLogging {
namespace {

// These namespaces name the installation without a namespace of its own: no "\NS\" level.
bool IsDefaultNamespace(const std::wstring& nameSpace) {
    return nameSpace.empty() || qv::base::FindDefaultNamespace(nameSpace) != nullptr;
}

}  // namespace

FileContextBase::FileContextBase(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product,
                                 std::wstring component, std::uint32_t flags)
    : fileSystem(fileSystem), nameSpace(std::move(nameSpace)), product(std::move(product)),
      component(std::move(component)), flags(flags) {}

FileContextBase::~FileContextBase() = default;

// The folder is prepared once per context, whatever the outcome: a failed preparation is not
// retried every minute. One cut short by exhausted memory did not happen: the next call tries.
bool FileContextBase::Initialize() {
    if (initialised) return false;
    LogRootKind kind;
    elevated = IsElevatedAdmin();
    if (elevated) {
        security = CreateLogSecurity((flags & LogFlagAdminOnlyAcl) ? LogSecurityAdminOnly : LogSecurityDefault);
        kind = RootMachine;
    } else {
        kind = RootUser;
        if (IsLowIntegrity()) {
            lowIntegrity = true;
            kind = RootLowIntegrity;
        }
    }
    initialised = true;
    try {
        return BuildBasePath(GetLogRoot(kind), elevated);
    } catch (...) {
        Forget();
        throw;
    }
}

void FileContextBase::Forget() {
    initialised = false;
    basePath.clear();
}

// The root itself is taken as existing; only what lies below it is created.
bool FileContextBase::BuildBasePath(const std::wstring& root, bool elevatedProcess) {
    std::wstring folder = root + L"\\Quorvex";
    if (IsDefaultNamespace(nameSpace)) {
        folder += L"\\Log\\" + product;
    } else {
        folder += L"\\NS\\" + nameSpace + L"\\Log\\" + product;
    }
    if (!fileSystem || !fileSystem->CreateDirectories(folder, root.size() + 1, security.Get())) {
        basePath.clear();
        return false;
    }
    basePath = folder + L"\\" + component;
    if (elevatedProcess && (flags & LogFlagUserSuffix)) basePath += L"." + GetUserSidString();
    return true;
}

std::wstring FileContextBase::FileName(int index) const {
    if (index == 0) return basePath + L".log";
    return basePath + L"." + std::to_wstring(index) + L".log";
}

void FileContextBase::Rotate(int kept) {
    ShiftGenerations(
        kept, [this](const std::wstring& path) { fileSystem->Delete(path); }, KeepTargets);
}

// The oldest generation is lost; every other one moves up by one. `remove` takes away what a
// generation is about to replace; with ClearTargets it also clears each name below the oldest
// before a generation moves onto it.
void FileContextBase::ShiftGenerations(int kept, const std::function<void(const std::wstring&)>& remove,
                                       TargetClearing clearing) {
    if (!fileSystem) return;
    remove(FileName(kept));
    for (int index = kept - 1; index >= 0; --index) {
        const std::wstring name = FileName(index);
        if (!fileSystem->FileExists(name)) continue;
        if (clearing == ClearTargets && index + 1 < kept) remove(FileName(index + 1));
        fileSystem->Move(name, FileName(index + 1));
    }
}

}  // namespace QvZrbLogging
