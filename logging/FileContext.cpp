#include "logging/FileContext.h"

#include <algorithm>

#include "logging/LogConfiguration.h"
#include "logging/LogLevels.h"
#include "logging/LogSecurity.h"

namespace QvZrbLogging {
namespace {

constexpr std::uint32_t kSmallestSizeLimit = 3;
constexpr DWORD kMutexWaitMs = 500;
constexpr int kKeptGenerations = 2;

// Holds the write mutex for one scope. An abandoned mutex counts as acquired: its owner died, and
// what it left in the file is at worst one short line.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex(mutex) {
        if (mutex == nullptr) return;
        const DWORD result = WaitForSingleObject(mutex, kMutexWaitMs);
        held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ~MutexHold() {
        if (held) ReleaseMutex(mutex);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

    explicit operator bool() const { return held; }

private:
    HANDLE mutex;
    bool held = false;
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

bool FileContext::Initialize() {
    sizeLimit = std::max(GetLogMaxSize(product, component), kSmallestSizeLimit);
    if (!FileContextBase::Initialize()) return false;
    if (flags & LogFlagPrivateMutex) {
        mutex.Reset(CreateLogMutex(nullptr, elevated));
    } else {
        mutex.Reset(CreateLogMutex(MutexName(lowIntegrity).c_str(), elevated));
    }
    return true;
}

// The file is closed again before the mutex is released. A writer that kept its handle between
// lines would pin the generation it has open: while a file is open its name can neither be
// replaced nor, once deleted, reused, so another writer's rotation would fail and the current
// file would grow far past its limit.
void FileContext::Write(const std::string& line) {
    MutexHold hold(mutex.Get());
    if (!hold) return;
    // A prepared file is positioned at its end, found under this same hold of the mutex.
    PrepareFile();
    if (!file || !file->IsOpen()) return;
    file->Write(line.data(), static_cast<std::uint32_t>(line.size()));
    file->Close();
}

// No file stays open between writes, so the current file is opened for the flush; a missing one
// is not created by it.
void FileContext::Flush() {
    MutexHold hold(mutex.Get());
    if (!hold || !file || basePath.empty()) return;
    const std::wstring current = FileName(0);
    if (!file->IsOpen() && (!fileSystem->FileExists(current) || !file->Open(current, security.get()))) return;
    file->Flush();
    file->Close();
}

int FileContext::ConfiguredLevel() { return GetLogLevel(product, component, defaultLevel); }

bool FileContext::DebugOutputEnabled() { return GetDebugOutputLogging(product, component); }

// Runs with the write mutex held: the size check, the rotation and the open are one step for
// every process that writes this file. A file it leaves open is positioned at its end.
bool FileContext::PrepareFile() {
    if (!file) return false;
    if (file->IsOpen()) {
        if (file->SeekToEnd() < sizeLimit) return true;
        file->Close();
    }
    if (basePath.empty()) return false;
    const std::wstring current = FileName(0);
    if (file->Open(current, security.get())) {
        if (file->IsNarrow() && file->SeekToEnd() < sizeLimit) return true;
        file->Close();
    }
    Rotate(kKeptGenerations);
    if (!file->Open(current, security.get())) return false;
    file->SeekToEnd();
    return true;
}

void FileContext::DeleteByRename(const std::wstring& path) {
    if (!fileSystem) return;
    const std::wstring renamed = path + L"__delete_" + std::to_wstring(GetTickCount());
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
