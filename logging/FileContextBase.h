#pragma once
#include <windows.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "logging/CriticalSection.h"
#include "logging/LogConfiguration.h"
#include "logging/LogSecurity.h"
#include "logging/filesystem/Path.h"

namespace QvZrbLogging {

// Folder, names and rotation of one open log.
//
// A context is used under the lock of whoever owns it (the logger's): every operation takes the
// proof of that lock, `held`, so that none can be called without it.
class FileContextBase {
public:
    // The proof that the caller has the context to itself: it holds the lock that guards the
    // context (a CriticalSectionLock of it stands for the proof), or it is the context's own
    // destructor, after which no one can reach the context.
    class Held {
    public:
        Held(const CriticalSectionLock&) {}

    private:
        Held() = default;
        friend class FileContext;
    };

    // What the context prepared, for whoever shows it (the installation check).
    struct Description {
        // As opened; product and component also name the configuration's keys (GetLogLevel,
        // GetLogMaxSize, GetDebugOutputLogging).
        std::wstring nameSpace;
        std::wstring product;
        std::wstring component;
        std::uint32_t flags = 0;
        // Initialize has run: what follows are its findings.
        bool initialised = false;
        bool elevated = false;
        bool lowIntegrity = false;
        // The root it asked GetLogRoot for.
        LogRootKind rootKind = RootUser;
        // The log folder it prepared, or could not prepare; empty before Initialize.
        std::wstring folder;
        // The log's path without extension, and the current file's name; both empty while the
        // folder is not prepared.
        std::wstring basePath;
        std::wstring currentFile;
        // The name of the log's write mutex; empty while not prepared, and for a private mutex.
        std::wstring mutexName;
    };

    FileContextBase(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product, std::wstring component,
                    std::uint32_t flags);
    FileContextBase(const FileContextBase&) = delete;
    FileContextBase& operator=(const FileContextBase&) = delete;

    virtual ~FileContextBase();
    [[nodiscard]] virtual bool Initialize(const Held& held);
    virtual void Rotate(const Held& held, int kept);
    [[nodiscard]] virtual bool BuildBasePath(const Held& held, const std::wstring& root, bool elevated);
    virtual std::wstring FileName(const Held& held, int index) const;

    Description Describe(const Held& held) const;

protected:
    // As before the first Initialize, so that the next one prepares the folder again.
    void Forget();

    enum TargetClearing { KeepTargets, ClearTargets };
    void ShiftGenerations(const Held& held, int kept, const std::function<void(const std::wstring&)>& remove,
                          TargetClearing clearing);

    // The name of the prepared log's write mutex: session-local ("Local\") or global.
    std::wstring WriteMutexName(bool local) const;

    FileSystem::Path* Files() const { return fileSystem.get(); }
    const std::wstring& Product() const { return product; }
    const std::wstring& Component() const { return component; }
    std::uint32_t Flags() const { return flags; }
    bool Prepared() const { return !basePath.empty(); }
    const std::wstring& BasePath() const { return basePath; }
    SECURITY_ATTRIBUTES* Security() const { return security.Get(); }
    bool Elevated() const { return elevated; }
    bool LowIntegrity() const { return lowIntegrity; }

private:
    LogRootKind RootKind() const;

    std::unique_ptr<FileSystem::Path> fileSystem;
    std::wstring nameSpace;
    std::wstring product;
    std::wstring component;
    std::uint32_t flags;
    bool initialised = false;
    std::wstring basePath;
    LogSecurityOwner security;
    bool elevated = false;
    bool lowIntegrity = false;
    std::wstring logFolder;
};

}  // namespace QvZrbLogging
