#include "logging/FileContext.h"

#include <algorithm>
#include <atomic>

#include "logging/LogConfiguration.h"
#include "logging/LogLevels.h"
#include "logging/LogSecurity.h"

namespace QvZrbLogging {
namespace {

constexpr std::uint32_t kSmallestSizeLimit = 3;
constexpr DWORD kMutexWaitMs = 500;
// Room for the lines that open a log and the line after them, made when holding begins.
constexpr std::size_t kHeldBytes = 512;

// Holds the write mutex for one scope. An abandoned mutex counts as acquired: its owner died,
// and what it left in the file is at worst part of one line, which the next writer ends.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex(mutex) {
        if (mutex == nullptr) return;
        const DWORD result = WaitForSingleObject(mutex, kMutexWaitMs);
        held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        abandoned = result == WAIT_ABANDONED;
    }
    ~MutexHold() {
        if (held) ReleaseMutex(mutex);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

    explicit operator bool() const { return held; }
    bool Abandoned() const { return abandoned; }

private:
    HANDLE mutex;
    bool held = false;
    bool abandoned = false;
};

}  // namespace

FileContext::FileContext(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product,
                         std::wstring component, int level, std::uint32_t flags)
    : FileContextBase(fileSystem, std::move(nameSpace), std::move(product), std::move(component), flags),
      defaultLevel(level), file(Files() ? Files()->NewFile() : nullptr) {}

// Lines still held go to the file before it is closed. No one else reaches a context that is
// being destroyed: the destructor has it to itself.
FileContext::~FileContext() {
    WriteHeldLines(Held());
    mutex.Reset();
    file.reset();
}

// One reading of the configuration per refresh: the size limit is taken here, the level and the
// debug switch are kept for the two questions the same refresh asks next.
bool FileContext::Initialize(const Held& held) {
    const LogSettings settings = ReadLogSettings(Product(), Component(), defaultLevel);
    sizeLimit = std::max(settings.maxSizeBytes, kSmallestSizeLimit);
    refreshed.level = settings.level;
    refreshed.debugOutput = settings.debugOutput;
    refreshed.levelUnasked = true;
    refreshed.debugOutputUnasked = true;
    if (!FileContextBase::Initialize(held)) return false;
    try {
        if (Flags() & LogFlagPrivateMutex) {
            mutex = CreateLogMutex(nullptr, Elevated());
        } else {
            mutex = CreateLogMutex(MutexName(held, LowIntegrity()).c_str(), Elevated());
        }
        // Without the count the file is closed after every line (KeepsFileOpen).
        rotations.Open(RotationCounterName(), Security());
    } catch (...) {
        // Without its mutex the log would lose every line: prepared again by the next call.
        mutex.Reset();
        Forget();
        throw;
    }
    return true;
}

void FileContext::Write(const Held& held, const std::string& line) {
    if ((holding || heldCount > 0) && Keep(line)) {
        if (!holding) WriteHeldLines(held);
        return;
    }
    // Nothing held, or no memory to keep the line with what is: that goes first, the line after.
    WriteHeldLines(held);
    const std::size_t end = line.size();
    bool outOfMemory = false;
    WritePieces(held, line.data(), &end, 1, outOfMemory);
}

void FileContext::HoldLines(const Held&) {
    holding = true;
    try {
        heldLines.reserve(kHeldBytes);
    } catch (...) {
        // Each line kept will ask for its room, or be written alone.
    }
}

void FileContext::EndHold(const Held&) { holding = false; }

void FileContext::WriteHeldLines(const Held& held) {
    if (heldCount == 0) return;
    bool outOfMemory = false;
    const std::size_t written = WritePieces(held, heldLines.data(), heldEnds, heldCount, outOfMemory);
    if (outOfMemory) {
        DropHeldLines(written);
        return;
    }
    heldCount = 0;
    std::string().swap(heldLines);
}

bool FileContext::Keep(const std::string& line) {
    if (heldCount == kMostHeldLines) return false;
    try {
        heldLines.append(line);
    } catch (...) {
        return false;
    }
    heldEnds[heldCount++] = heldLines.size();
    return true;
}

// The first `count` held lines reached the file.
void FileContext::DropHeldLines(std::size_t count) {
    if (count == 0) return;
    const std::size_t cut = heldEnds[count - 1];
    heldLines.erase(0, cut);
    for (std::size_t index = count; index < heldCount; ++index) heldEnds[index - count] = heldEnds[index] - cut;
    heldCount -= count;
}

// Each piece is a line of its own to the size check: where the file reaches its limit before a
// piece, the pieces before it are written and the file is prepared (rotated) again. Memory that
// runs out while the file is prepared stops the write there; nothing is thrown.
std::size_t FileContext::WritePieces(const Held& held, const char* bytes, const std::size_t* ends, std::size_t count,
                                     bool& outOfMemory) {
    outOfMemory = false;
    MutexHold hold(mutex.Get());
    if (!hold) return 0;
    std::size_t written = 0;
    std::size_t begin = 0;
    try {
        while (written < count) {
            // A prepared file is positioned at its end, found under this same hold of the mutex.
            PrepareFile(held);
            if (!file || !file->IsOpen()) break;
            if (written == 0 && hold.Abandoned()) EndHalfLine();
            std::uint64_t size = static_cast<std::uint64_t>(preparedSize) + (ends[written] - begin);
            std::size_t next = written + 1;
            while (next < count && size < sizeLimit) {
                size += ends[next] - ends[next - 1];
                ++next;
            }
            file->Write(bytes + begin, static_cast<std::uint32_t>(ends[next - 1] - begin));
            begin = ends[next - 1];
            written = next;
        }
    } catch (...) {
        outOfMemory = true;
    }
    if (file && !KeepsFileOpen()) file->Close();
    return written;
}

// A writer that died holding the mutex may have left the start of a line at the end of the file.
void FileContext::EndHalfLine() {
    if (!file->EndsWithLineBreak()) file->Write("\r\n", 2);
}

// A missing file is not created by a flush. The abandoned mutex is reported to its first taker
// only: a flush that takes it ends the dead writer's half line as a write would.
void FileContext::Flush(const Held& held) {
    WriteHeldLines(held);
    MutexHold hold(mutex.Get());
    if (!hold || !file || !Prepared()) return;
    std::uint32_t size = 0;
    if (file->IsOpen() && !OpenedFileIsCurrent(size)) file->Close();
    if (!file->IsOpen() && (!Files()->FileExists(FileName(held, 0)) || !OpenCurrent(held))) return;
    if (hold.Abandoned()) EndHalfLine();
    file->Flush();
    if (!KeepsFileOpen()) file->Close();
}

int FileContext::ConfiguredLevel(const Held&) {
    if (!refreshed.levelUnasked) return GetLogLevel(Product(), Component(), defaultLevel);
    refreshed.levelUnasked = false;
    return refreshed.level;
}

bool FileContext::DebugOutputEnabled(const Held&) {
    if (!refreshed.debugOutputUnasked) return GetDebugOutputLogging(Product(), Component());
    refreshed.debugOutputUnasked = false;
    return refreshed.debugOutput;
}

// With the write mutex held: no other writer rotated since this one opened its file, and the
// file still has its one name (it was not deleted behind the handle). The same query gives the
// size and leaves the file at its end.
bool FileContext::OpenedFileIsCurrent(std::uint32_t& size) {
    return rotations.Value() == openedAtRotation && file->SeekToEndIfNamed(size);
}

bool FileContext::OpenCurrent(const Held& held) {
    openedAtRotation = rotations.Value();
    return file->Open(FileName(held, 0), Security());
}

// Runs with the write mutex held: the size check, the rotation and the open are one step for
// every process that writes this file. A file it leaves open is positioned at its end.
bool FileContext::PrepareFile(const Held& held) {
    if (!file) return false;
    if (file->IsOpen()) {
        if (OpenedFileIsCurrent(preparedSize) && preparedSize < sizeLimit) return true;
        file->Close();
    }
    preparedSize = 0;
    if (!Prepared()) return false;
    const std::wstring current = FileName(held, 0);
    if (OpenCurrent(held)) {
        if (file->IsNarrow()) {
            preparedSize = file->SeekToEnd();
            if (preparedSize < sizeLimit) return true;
        }
        file->Close();
    }
    // A file that another program holds without delete sharing cannot be moved away, and
    // rotating would only delete the older generations: no rotation then. Held without any
    // sharing, the file cannot be opened either and the line is lost; held with read and write
    // sharing, it takes the line and grows.
    if (Files()->CanMove(current)) Rotate(held, kKeptGenerations);
    preparedSize = 0;
    if (!OpenCurrent(held)) return false;
    preparedSize = file->SeekToEnd();
    return true;
}

// No name is moved onto while a delete of what it named may still be pending: a file that
// another writer holds open keeps its name until that writer closes it, and a move onto that
// name would fail. So what goes is first renamed to a name of its own, then deleted.
void FileContext::Rotate(const Held& held, int kept) {
    if (!Files()) return;
    // First, so that even a rotation cut short by the death of this process makes every other
    // writer reopen the current file by name.
    rotations.Bump();
    ShiftGenerations(
        held, kept, [this, &held](const std::wstring& path) { DeleteByRename(held, path); }, ClearTargets);
}

// The tick alone does not make the name unique: rotations of one file come faster than the
// tick changes, and a name still held by an earlier pending delete could not be moved onto.
void FileContext::DeleteByRename(const Held&, const std::wstring& path) {
    FileSystem::Path* fileSystem = Files();
    if (!fileSystem) return;
    static std::atomic<unsigned> sequence{0};
    const std::wstring renamed = path + L"__delete_" + std::to_wstring(GetTickCount()) + L"." +
                                 std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++sequence);
    if (fileSystem->Move(path, renamed)) {
        fileSystem->Delete(renamed);
    } else {
        fileSystem->Delete(path);
    }
}

std::wstring FileContext::MutexName(const Held&, bool local) const { return WriteMutexName(local); }

}  // namespace QvZrbLogging
