#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/FileContextBase.h"
#include "logging/RotationCounter.h"
#include "base/UniqueAny.h"
#include "logging/filesystem/File.h"

namespace QvZrbLogging {

// The storage of one open log: the cross-process write mutex, the file, its size limit, and the
// answers to the logger's configuration questions. Like its base, used only under the lock of
// its owner, whose proof every operation takes.
class FileContext : public FileContextBase {
public:
    // Older generations kept beside the current file: <base>.1.log and <base>.2.log.
    static constexpr int kKeptGenerations = 2;

    FileContext(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product, std::wstring component,
                int level, std::uint32_t flags);

    ~FileContext() override;
    [[nodiscard]] bool Initialize(const Held& held) override;
    void Rotate(const Held& held, int kept) override;
    // One finished line, at the end of the file; kept instead while lines are held (below).
    virtual void Write(const Held& held, const std::string& line);
    virtual void Flush(const Held& held);
    // "LogLevel" and "DebugOutputLogging". The first time each is asked after an Initialize it is
    // answered from the configuration that Initialize read (the logger's refresh asks right
    // after); asked again, or before any Initialize, it is read anew.
    virtual int ConfiguredLevel(const Held& held);
    virtual bool DebugOutputEnabled(const Held& held);
    [[nodiscard]] virtual bool PrepareFile(const Held& held);
    virtual void DeleteByRename(const Held& held, const std::wstring& path);
    virtual std::wstring MutexName(const Held& held, bool local) const;

    // Lines that belong together (the lines that open a log, and the line after them) go to the
    // file in one write under one hold of the mutex: from HoldLines on, Write keeps its lines; after
    // EndHold the kept lines go with the next line, and WriteHeldLines writes them at once. The
    // bytes are those of one write per line: a size limit that the file reaches between two of
    // them rotates it there. Lines kept when memory ran out are written with the next write; every
    // other failure loses them as it loses a line.
    void HoldLines(const Held& held);
    void EndHold(const Held& held);
    void WriteHeldLines(const Held& held);

    std::uint32_t SizeLimit(const Held&) const { return sizeLimit; }

private:
    // The file beside the log that holds its rotation count.
    std::wstring RotationCounterName() const { return BasePath() + L".rotation"; }
    // The file is kept open between lines only when the rotation count can be shared: without
    // it a writer could not tell that another process had moved its file away.
    bool KeepsFileOpen() const { return rotations.IsOpen(); }
    [[nodiscard]] bool OpenedFileIsCurrent(std::uint32_t& size);
    [[nodiscard]] bool OpenCurrent(const Held& held);
    void EndHalfLine();
    // Writes the pieces [0, ends[0]), [ends[0], ends[1]), ... of `bytes` under one hold of the
    // mutex, as many as find the file below its limit in one write. How many reached the file;
    // `outOfMemory` when memory ran out before the rest did.
    std::size_t WritePieces(const Held& held, const char* bytes, const std::size_t* ends, std::size_t count,
                            bool& outOfMemory);
    [[nodiscard]] bool Keep(const std::string& line);
    void DropHeldLines(std::size_t count);

    int defaultLevel;
    qv::base::UniqueHandle mutex;
    std::uint32_t sizeLimit = 3;
    std::unique_ptr<FileSystem::File> file;
    RotationCounter rotations;
    std::uint32_t openedAtRotation = 0;  // the count when `file` was opened
    std::uint32_t preparedSize = 0;      // the file's size as the last PrepareFile found it

    // Held lines: at most this many, one after the other in `heldLines`, each ending at its `heldEnds`.
    static constexpr std::size_t kMostHeldLines = 4;
    bool holding = false;
    std::string heldLines;
    std::size_t heldEnds[kMostHeldLines] = {};
    std::size_t heldCount = 0;

    // What the last Initialize read, until each is asked once.
    struct RefreshedSettings {
        int level = 0;
        bool debugOutput = false;
        bool levelUnasked = false;
        bool debugOutputUnasked = false;
    } refreshed;
};

}  // namespace QvZrbLogging
