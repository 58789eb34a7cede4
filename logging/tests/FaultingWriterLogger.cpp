/*
 * Ends the process at a chosen point of the logger's file work. SetWriterFault stores the choice
 * in an atomic that the file and path objects consult as they write or move. The logger's factory
 * gives its file context a FaultingPath, whose NewFile makes each FaultingFile, so both faults
 * strike below the ordinary logging code.
 */
#include "logging/tests/FaultingWriterLogger.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "logging/FileContext.h"
#include "logging/LoggerWin.h"
#include "logging/QvZrbLog.h"

namespace logging_tests {
namespace {

std::atomic<WriterFault> g_fault{WriterFault::None};

// No destructors or exit handlers run, so the log gets no orderly close.
[[noreturn]] void EndProcess() {
    TerminateProcess(GetCurrentProcess(), kFaultExitCode);
    for (;;) Sleep(INFINITE);
}

class FaultingFile : public QvZrbLogging::FileSystem::File {
public:
    bool Write(const void* bytes, std::uint32_t count) override {
        // The size is tested before the increment, so a bare two-byte line break is not counted; a
        // third longer write of 101 bytes passes on 50.
        if (g_fault.load() == WriterFault::HalfLine && count > 2 && ++lines == 3) {
            // Whether the half reached the file or not, the writer dies in the middle of its line.
            static_cast<void>(File::Write(bytes, count / 2));
            EndProcess();
        }
        return File::Write(bytes, count);
    }

private:
    int lines = 0;
};

class FaultingPath : public QvZrbLogging::FileSystem::Path {
public:
    QvZrbLogging::FileSystem::File* NewFile() override { return new (std::nothrow) FaultingFile; }
    bool Move(const std::wstring& from, const std::wstring& to) override {
        // The real move comes first, so the process ends with the second file already under its
        // new name.
        const bool moved = Path::Move(from, to);
        // A generation moved, not a file renamed for its delete.
        if (moved && g_fault.load() == WriterFault::MidRotation && to.find(L"__delete_") == std::wstring::npos &&
            ++generationMoves == 2) {
            EndProcess();
        }
        return moved;
    }

private:
    int generationMoves = 0;
};

class FaultingLogger : public QvZrbLogging::LoggerWin {
public:
    QvZrbLogging::FileContext* CreateFileContext(const std::wstring& nameSpace, const std::wstring& product,
                                                 const std::wstring& component, int level,
                                                 std::uint32_t flags) override {
        return new (std::nothrow)
            QvZrbLogging::FileContext(new FaultingPath, nameSpace, product, component, level, flags);
    }
};

}  // namespace

void SetWriterFault(WriterFault fault) { g_fault.store(fault); }

}  // namespace logging_tests

QvZrbLogging::Logger* QvZrbLogGetLogger() {
    static logging_tests::FaultingLogger logger;
    return &logger;
}
