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
bool FileContextBase::Initialize(const Held& held) {
    if (initialised) return false;
    elevated = IsElevatedAdmin();
    if (elevated) {
        security = CreateLogSecurity((flags & LogFlagAdminOnlyAcl) ? LogSecurityAdminOnly : LogSecurityDefault);
    } else if (IsLowIntegrity()) {
        lowIntegrity = true;
    }
    initialised = true;
    try {
        return BuildBasePath(held, GetLogRoot(RootKind()), elevated);
    } catch (...) {
        Forget();
        throw;
    }
}

LogRootKind FileContextBase::RootKind() const {
    if (elevated) return RootMachine;
    return lowIntegrity ? RootLowIntegrity : RootUser;
}

void FileContextBase::Forget() {
    initialised = false;
    basePath.clear();
    logFolder.clear();
}

// The root itself is taken as existing; only what lies below it is created.
bool FileContextBase::BuildBasePath(const Held&, const std::wstring& root, bool elevatedProcess) {
    std::wstring folder = root + L"\\Quorvex";
    if (IsDefaultNamespace(nameSpace)) {
        folder += L"\\Log\\" + product;
    } else {
        folder += L"\\NS\\" + nameSpace + L"\\Log\\" + product;
    }
    if (!fileSystem || !fileSystem->CreateDirectories(folder, root.size() + 1, security.Get())) {
        basePath.clear();
        logFolder = std::move(folder);
        return false;
    }
    basePath = folder + L"\\" + component;
    if (elevatedProcess && (flags & LogFlagUserSuffix)) basePath += L"." + GetUserSidString();
    logFolder = std::move(folder);
    return true;
}

std::wstring FileContextBase::FileName(const Held&, int index) const {
    if (index == 0) return basePath + L".log";
    return basePath + L"." + std::to_wstring(index) + L".log";
}

// Every writer of the same file derives the same name from the file's path.
std::wstring FileContextBase::WriteMutexName(bool local) const {
    std::wstring name = local ? L"Local\\QvZrbLogging_" : L"Global\\QvZrbLogging_";
    std::wstring path = basePath;
    std::replace(path.begin(), path.end(), L'\\', L'_');
    return name + path;
}

FileContextBase::Description FileContextBase::Describe(const Held& held) const {
    Description description;
    description.nameSpace = nameSpace;
    description.product = product;
    description.component = component;
    description.flags = flags;
    description.initialised = initialised;
    description.elevated = elevated;
    description.lowIntegrity = lowIntegrity;
    description.rootKind = RootKind();
    description.folder = logFolder;
    if (!Prepared()) return description;
    description.basePath = basePath;
    description.currentFile = FileName(held, 0);
    if (!(flags & LogFlagPrivateMutex)) description.mutexName = WriteMutexName(lowIntegrity);
    return description;
}

void FileContextBase::Rotate(const Held& held, int kept) {
    ShiftGenerations(
        held, kept, [this](const std::wstring& path) { fileSystem->Delete(path); }, KeepTargets);
}

// The oldest generation is lost; every other one moves up by one. `remove` takes away what a
// generation is about to replace; with ClearTargets it also clears each name below the oldest
// before a generation moves onto it.
void FileContextBase::ShiftGenerations(const Held& held, int kept,
                                       const std::function<void(const std::wstring&)>& remove,
                                       TargetClearing clearing) {
    if (!fileSystem) return;
    remove(FileName(held, kept));
    for (int index = kept - 1; index >= 0; --index) {
        const std::wstring name = FileName(held, index);
        if (!fileSystem->FileExists(name)) continue;
        if (clearing == ClearTargets && index + 1 < kept) remove(FileName(held, index + 1));
        fileSystem->Move(name, FileName(held, index + 1));
    }
}

}  // namespace QvZrbLogging
