#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/CriticalSection.h"
#include "logging/FileContext.h"
#include "logging/Logger.h"

namespace QvZrbLogging {

// The process-wide logger: formats lines, hands them to the file context of the open log and
// re-reads its configuration on the first level check after each full minute. None of its
// operations throws: without memory a line is lost, an open leaves the log without file, and a
// refresh is tried again at the next level check.
class LoggerWin : public Logger {
public:
    LoggerWin() = default;
    ~LoggerWin() override;

    void OpenA(const char* nameSpace, const char* product, const char* component, int level,
               std::uint32_t flags) override;
    void OpenW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
               std::uint32_t flags) override;
    void Close() override;
    void Flush() override;
    void LogVW(int level, const char* tag, const wchar_t* format, va_list args) override;
    void LogVA(int level, const char* tag, const char* format, va_list args) override;
    bool IsSuppressed(int level) override;
    virtual FileContext* CreateFileContext(const std::wstring& nameSpace, const std::wstring& product,
                                           const std::wstring& component, int level, std::uint32_t flags);
    // The refresh clock (milliseconds); a seam so that the once-a-minute refresh can be tested.
    // This implementation is the system's clock, the one the entry points' quick check reads.
    virtual std::uint64_t TickCount();

    static std::string TagPrefix(const char* tag);
    // One finished line; empty when it cannot be formatted.
    static std::string FormatLine(const SYSTEMTIME& time, unsigned processId, unsigned threadId, const char* mark,
                                  const std::string& prefix, const char* message);

protected:
    // Whether the lines that start a log are written at once, or held for the line after them.
    enum Opening { OpeningWritten, OpeningHeld };
    void Refresh(Opening opening = OpeningWritten);
    void TryRefresh(Opening opening = OpeningWritten);
    bool ReadConfiguration();
    void StartLog(Opening opening);
    void WriteStartedMarker(Opening opening);
    void HoldContextLines(bool hold);
    void WriteToContext(const std::string& line);
    void WriteLine(int level, const std::string& prefix, const char* message, const SYSTEMTIME& time);
    void ReadClock(SYSTEMTIME& time) const;
    template <typename Char>
    void LogFormatted(int level, const char* tag, const Char* format, va_list args);

    std::atomic<bool> debugOutput{false};
    std::uint32_t flags = 0;
    CriticalSection lock;
    std::unique_ptr<FileContext> fileContext;
    std::atomic<std::uint64_t> lastRefresh{0};
    // Set by this class's TickCount: the refresh clock answered from the system's clock.
    std::atomic<bool> systemClockRead{false};
};

}  // namespace QvZrbLogging
