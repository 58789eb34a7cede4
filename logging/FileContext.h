#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "logging/FileContextBase.h"
#include "logging/Win32Owners.h"
#include "logging/filesystem/File.h"

namespace QvZrbLogging {

// The storage of one open log: the cross-process write mutex, the file, its size limit, and the
// answers to the logger's configuration questions. Used only under the logger's lock.
class FileContext : public FileContextBase {
public:
    FileContext(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product,
                std::wstring component, int level, std::uint32_t flags);

    ~FileContext() override;
    bool Initialize() override;
    virtual void Write(const std::string& line);
    virtual void Flush();
    virtual int ConfiguredLevel();
    virtual bool DebugOutputEnabled();
    virtual bool PrepareFile();
    virtual void DeleteByRename(const std::wstring& path);
    virtual std::wstring MutexName(bool local) const;

    std::uint32_t SizeLimit() const { return sizeLimit; }

protected:
    int defaultLevel;
    UniqueHandle mutex;
    std::uint32_t sizeLimit = 3;
    std::unique_ptr<FileSystem::File> file;
};

}  // namespace QvZrbLogging
