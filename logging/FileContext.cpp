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
      defaultLevel(level), file(this->fileSystem ? this->fileSystem->NewFile() : nullptr) {}

FileContext::~FileContext() {
    mutex.Reset();
    file.reset();
}

// One reading of the configuration per refresh: the size limit is taken here, the level and the
// debug switch are kept for the two questions the same refresh asks next.
bool FileContext::Initialize() {
    const LogSettings settings = ReadLogSettings(product, component, defaultLevel);
    sizeLimit = std::max(settings.maxSizeBytes, kSmallestSizeLimit);
    refreshed.level = settings.level;
    refreshed.debugOutput = settings.debugOutput;
    refreshed.levelUnasked = true;
    refreshed.debugOutputUnasked = true;
    if (!FileContextBase::Initialize()) return false;
    try {
        if (flags & LogFlagPrivateMutex) {
            mutex = CreateLogMutex(nullptr, elevated);
        } else {
            mutex = CreateLogMutex(MutexName(lowIntegrity).c_str(), elevated);
        }
        rotations.Open(RotationCounterName(), security.Get());
    } catch (...) {
        // Without its mutex the log would lose every line: prepared again by the next call.
        mutex.Reset();
        Forget();
        throw;
    }
    return true;
}

void FileContext::Write(const std::string& line) {
    MutexHold hold(mutex.Get());
    if (!hold) return;
    // A prepared file is positioned at its end, found under this same hold of the mutex.
    PrepareFile();
    if (!file || !file->IsOpen()) return;
    if (hold.Abandoned()) EndHalfLine();
    file->Write(line.data(), static_cast<std::uint32_t>(line.size()));
    if (!KeepsFileOpen()) file->Close();
}

// A writer that died holding the mutex may have left the start of a line at the end of the file.
void FileContext::EndHalfLine() {
    if (!file->EndsWithLineBreak()) file->Write("\r\n", 2);
}

// A missing file is not created by a flush. The abandoned mutex is reported to its first taker
// only: a flush that takes it ends the dead writer's half line as a write would.
void FileContext::Flush() {
    MutexHold hold(mutex.Get());
    if (!hold || !file || basePath.empty()) return;
    std::uint32_t size = 0;
    if (file->IsOpen() && !OpenedFileIsCurrent(size)) file->Close();
    if (!file->IsOpen() && (!fileSystem->FileExists(FileName(0)) || !OpenCurrent())) return;
    if (hold.Abandoned()) EndHalfLine();
    file->Flush();
    if (!KeepsFileOpen()) file->Close();
}

int FileContext::ConfiguredLevel() {
    if (!refreshed.levelUnasked) return GetLogLevel(product, component, defaultLevel);
    refreshed.levelUnasked = false;
    return refreshed.level;
}

bool FileContext::DebugOutputEnabled() {
    if (!refreshed.debugOutputUnasked) return GetDebugOutputLogging(product, component);
    refreshed.debugOutputUnasked = false;
    return refreshed.debugOutput;
}

// With the write mutex held: no other writer rotated since this one opened its file, and the
// file still has its one name (it was not deleted behind the handle). The same query gives the
// size and leaves the file at its end.
bool FileContext::OpenedFileIsCurrent(std::uint32_t& size) {
    return rotations.Value() == openedAtRotation && file->SeekToEndIfNamed(size);
}

bool FileContext::OpenCurrent() {
    openedAtRotation = rotations.Value();
    return file->Open(FileName(0), security.Get());
}

// Runs with the write mutex held: the size check, the rotation and the open are one step for
// every process that writes this file. A file it leaves open is positioned at its end.
bool FileContext::PrepareFile() {
    if (!file) return false;
    if (file->IsOpen()) {
        std::uint32_t size = 0;
        if (OpenedFileIsCurrent(size) && size < sizeLimit) return true;
        file->Close();
    }
    if (basePath.empty()) return false;
    const std::wstring current = FileName(0);
    if (OpenCurrent()) {
        if (file->IsNarrow() && file->SeekToEnd() < sizeLimit) return true;
        file->Close();
    }
    // A file that another program holds without delete sharing cannot be moved away, and
    // rotating would only delete the older generations: no rotation then. Held without any
    // sharing, the file cannot be opened either and the line is lost; held with read and write
    // sharing, it takes the line and grows.
    if (fileSystem->CanMove(current)) Rotate(kKeptGenerations);
    if (!OpenCurrent()) return false;
    file->SeekToEnd();
    return true;
}

// No name is moved onto while a delete of what it named may still be pending: a file that
// another writer holds open keeps its name until that writer closes it, and a move onto that
// name would fail. So what goes is first renamed to a name of its own, then deleted.
void FileContext::Rotate(int kept) {
    if (!fileSystem) return;
    // First, so that even a rotation cut short by the death of this process makes every other
    // writer reopen the current file by name.
    rotations.Bump();
    ShiftGenerations(
        kept, [this](const std::wstring& path) { DeleteByRename(path); }, ClearTargets);
}

// The tick alone does not make the name unique: rotations of one file come faster than the
// tick changes, and a name still held by an earlier pending delete could not be moved onto.
void FileContext::DeleteByRename(const std::wstring& path) {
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

// Every writer of the same file derives the same name from the file's path.
std::wstring FileContext::MutexName(bool local) const {
    std::wstring name = local ? L"Local\\QvZrbLogging_" : L"Global\\QvZrbLogging_";
    std::wstring path = basePath;
    std::replace(path.begin(), path.end(), L'\\', L'_');
    return name + path;
}

}  // namespace QvZrbLogging
