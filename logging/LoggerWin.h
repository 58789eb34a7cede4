#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/CriticalSection.h"
#include "logging/FileContext.h"
#include "logging/Logger.h"
#include "logging/RefreshClock.h"

namespace QvZrbLogging {

// The process-wide logger: formats lines, hands them to the file context of the open log and
// re-reads its configuration on the first level check after each full minute. None of its
// operations throws: without memory a line is lost, an open leaves the log without file, and a
// refresh is tried again at the next level check.
class LoggerWin : public Logger {
public:
    // Refreshes by the system's tick count, the clock of the entry points' quick check.
    LoggerWin();
    // Refreshes by `clock`, which outlives the logger.
    explicit LoggerWin(RefreshClock& clock);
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
    // A new context, owned by the caller; null when it cannot be made.
    [[nodiscard]] virtual FileContext* CreateFileContext(const std::wstring& nameSpace, const std::wstring& product,
                                                         const std::wstring& component, int level, std::uint32_t flags);
    // The refresh clock's reading (milliseconds). The clock is given at construction, so that it
    // says itself whether the entry points' quick check may trust the threshold between refreshes.
    // Final, and still virtual, so that the slots after it keep their places.
    virtual std::uint64_t TickCount() final;

    static std::string TagPrefix(const char* tag);
    // One finished line; empty when it cannot be formatted.
    static std::string FormatLine(const SYSTEMTIME& time, unsigned processId, unsigned threadId, const char* mark,
                                  const std::string& prefix, const char* message);

private:
    // Whether the lines that start a log are written at once, or held for the line after them.
    enum Opening { OpeningWritten, OpeningHeld };
    // True when a log started: its caller writes the started marker once it has released the
    // lock, since that line goes through the message path, which takes the lock itself.
    [[nodiscard]] bool Refresh(const CriticalSectionLock& held);
    [[nodiscard]] bool TryRefresh(const CriticalSectionLock& held);
    [[nodiscard]] bool ReadConfiguration(const CriticalSectionLock& held);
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
    RefreshClock& clock;
};

}  // namespace QvZrbLogging
