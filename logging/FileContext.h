#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "logging/FileContextBase.h"
#include "logging/RotationCounter.h"
#include "base/UniqueAny.h"
#include "logging/filesystem/File.h"

namespace QvZrbLogging {

// The storage of one open log: the cross-process write mutex, the file, its size limit, and the
// answers to the logger's configuration questions. Used only under the logger's lock.
class FileContext : public FileContextBase {
public:
    // Older generations kept beside the current file: <base>.1.log and <base>.2.log.
    static constexpr int kKeptGenerations = 2;

    FileContext(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product, std::wstring component,
                int level, std::uint32_t flags);

    ~FileContext() override;
    bool Initialize() override;
    void Rotate(int kept) override;
    virtual void Write(const std::string& line);
    virtual void Flush();
    // "LogLevel" and "DebugOutputLogging". The first time each is asked after an Initialize it is
    // answered from the configuration that Initialize read (the logger's refresh asks right
    // after); asked again, or before any Initialize, it is read anew.
    virtual int ConfiguredLevel();
    virtual bool DebugOutputEnabled();
    virtual bool PrepareFile();
    virtual void DeleteByRename(const std::wstring& path);
    virtual std::wstring MutexName(bool local) const;

    std::uint32_t SizeLimit() const { return sizeLimit; }
    // The file beside the log that holds its rotation count.
    std::wstring RotationCounterName() const { return basePath + L".rotation"; }

protected:
    // The file is kept open between lines only when the rotation count can be shared: without
    // it a writer could not tell that another process had moved its file away.
    bool KeepsFileOpen() const { return rotations.IsOpen(); }
    bool OpenedFileIsCurrent(std::uint32_t& size);
    bool OpenCurrent();
    void EndHalfLine();

    int defaultLevel;
    qv::base::UniqueHandle mutex;
    std::uint32_t sizeLimit = 3;
    std::unique_ptr<FileSystem::File> file;
    RotationCounter rotations;
    std::uint32_t openedAtRotation = 0;  // the count when `file` was opened

private:
    // What the last Initialize read, until each is asked once.
    struct RefreshedSettings {
        int level = 0;
        bool debugOutput = false;
        bool levelUnasked = false;
        bool debugOutputUnasked = false;
    } refreshed;
};

}  // namespace QvZrbLogging
