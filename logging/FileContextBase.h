#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "logging/LogSecurity.h"
#include "logging/filesystem/Path.h"

namespace QvZrbLogging {

// Folder, names and rotation of one open log.
class FileContextBase {
public:
    FileContextBase(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product, std::wstring component,
                    std::uint32_t flags);
    FileContextBase(const FileContextBase&) = delete;
    FileContextBase& operator=(const FileContextBase&) = delete;

    virtual ~FileContextBase();
    virtual bool Initialize();
    virtual void Rotate(int kept);
    virtual bool BuildBasePath(const std::wstring& root, bool elevated);
    virtual std::wstring FileName(int index) const;

    const std::wstring& BasePath() const { return basePath; }

protected:
    // As before the first Initialize, so that the next one prepares the folder again.
    void Forget();

    enum TargetClearing { KeepTargets, ClearTargets };
    void ShiftGenerations(int kept, const std::function<void(const std::wstring&)>& remove, TargetClearing clearing);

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
};

}  // namespace QvZrbLogging
