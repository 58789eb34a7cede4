#include "logging/LoggerWin.h"

#include <cstdio>
#include <new>

#include "base/LastErrorKeeper.h"
#include "base/Text.h"
#include "logging/LogLevels.h"
#include "logging/LogLine.h"
#include "logging/LogMessageFormat.h"

namespace QvZrbLogging {
namespace {

constexpr std::uint64_t kRefreshIntervalMs = 60000;
// The quick check covers exactly the ticks at which no refresh is due: the refresh's own tick
// and the next 60,000.
static_assert(kRefreshIntervalMs + 1 == Logger::kQuickCheckTicks, "quick checks end when a refresh is due");
// A message takes at most 65,535 characters (bytes of a narrow format, UTF-16 units of a wide
// one); room for the usual message is made at once.
constexpr std::size_t kFirstFormatChars = 2048;
constexpr std::size_t kMessageLimit = 65535;

// Names given to the narrow open: null or empty is empty, the text ends at its first NUL, and an
// invalid sequence is replaced rather than losing the whole name.
std::wstring OpenName(const char* text) {
    return text == nullptr ? std::wstring() : qv::base::Utf8ToUtf16Replacing(text);
}

// The line that stands for a message too large to format: it shows the format itself.
const char* TooLargeMessage(const wchar_t*) { return "QV_ZRB_LOG failure: too large message. Format: %ls"; }
const char* TooLargeMessage(const char*) { return "QV_ZRB_LOG failure: too large message. Format: %hs"; }

// The system's tick count: the clock the entry points' quick check reads itself.
class SystemTickClock final : public RefreshClock {
public:
    constexpr SystemTickClock() = default;
    std::uint64_t Now() override { return GetTickCount64(); }
    bool QuickChecksMayTrustThreshold() const override { return true; }
};

// Holds no state and needs no construction at run time, so that it is there for a logger built
// during any other static's initialisation, and still there when the last logger is destroyed.
SystemTickClock systemTickClock;

LogTime ToLogTime(const SYSTEMTIME& time) {
    LogTime plain;
    plain.year = time.wYear;
    plain.month = time.wMonth;
    plain.day = time.wDay;
    plain.hour = time.wHour;
    plain.minute = time.wMinute;
    plain.second = time.wSecond;
    plain.millisecond = time.wMilliseconds;
    return plain;
}

}  // namespace

LoggerWin::LoggerWin() : LoggerWin(systemTickClock) {}

LoggerWin::LoggerWin(RefreshClock& clock) : clock(clock) {}

LoggerWin::~LoggerWin() {
    qv::base::LastErrorKeeper keeper;
    LogA(MarkerLineLevel(flags), "***  LOG AUTO-CLOSED ***");
    CriticalSectionLock held(lock);
    fileContext.reset();
}

// Without memory for the names the open is lost, as is every line of a log without file.
void LoggerWin::OpenA(const char* nameSpace, const char* product, const char* component, int level,
                      std::uint32_t openFlags) {
    qv::base::LastErrorKeeper keeper;
    try {
        std::wstring wideNameSpace = OpenName(nameSpace);
        std::wstring wideProduct = OpenName(product);
        std::wstring wideComponent = OpenName(component);
        OpenW(wideNameSpace.c_str(), wideProduct.c_str(), wideComponent.c_str(), level, openFlags);
    } catch (...) {}
}

void LoggerWin::OpenW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
                      std::uint32_t openFlags) {
    qv::base::LastErrorKeeper keeper;
    bool started = false;
    {
        CriticalSectionLock held(lock);
        if (fileContext) return;
        flags = openFlags;
        // A context that cannot be made for want of memory leaves the log without file.
        try {
            fileContext.reset(CreateFileContext(nameSpace ? nameSpace : L"", product ? product : L"",
                                                component ? component : L"", level, openFlags));
        } catch (...) {}
        if (openFlags & LogFlagDeferredStart) {
            threshold.exchange(LogLevelVerbose);
            debugOutput.store(false);
            // A level check before this open may have refreshed a logger without a log: the first
            // check from here on must start this one, not a check a minute later.
            lastRefresh.store(0, std::memory_order_release);
            StopQuickChecks();
            return;
        }
        threshold.exchange(level);
        started = TryRefresh(held);
    }
    // The lines that start the log wait for the line after them (the caller's first), to reach
    // the file with it in one write.
    if (started) WriteStartedMarker(OpeningHeld);
}

void LoggerWin::Close() {
    qv::base::LastErrorKeeper keeper;
    LogA(MarkerLineLevel(flags), "***  LOGGING ENDED  ***");
    CriticalSectionLock held(lock);  // the quick check's window has one writer at a time
    fileContext.reset();
    lastRefresh.store(0);
    StopQuickChecks();
}

void LoggerWin::Flush() {
    qv::base::LastErrorKeeper keeper;
    CriticalSectionLock held(lock);
    if (!fileContext) return;
    try {
        fileContext->Flush(held);
    } catch (...) {}
}

FileContext* LoggerWin::CreateFileContext(const std::wstring& nameSpace, const std::wstring& product,
                                          const std::wstring& component, int level, std::uint32_t openFlags) {
    std::unique_ptr<FileSystem::Path> path(new (std::nothrow) FileSystem::Path);
    if (!path) return nullptr;
    try {
        FileContext* context = new FileContext(path.get(), nameSpace, product, component, level, openFlags);
        path.release();
        return context;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::uint64_t LoggerWin::TickCount() { return clock.Now(); }

bool LoggerWin::IsSuppressed(int level) {
    std::uint64_t last = lastRefresh.load(std::memory_order_acquire);
    if (last == 0 || TickCount() - last > kRefreshIntervalMs) {
        // The refresh reads the registry; the caller's last-error code survives it.
        qv::base::LastErrorKeeper keeper;
        bool started = false;
        {
            CriticalSectionLock held(lock);
            last = lastRefresh.load();
            if (last == 0 || TickCount() - last > kRefreshIntervalMs) started = TryRefresh(held);
        }
        if (started) WriteStartedMarker(OpeningWritten);
    }
    return Logger::IsSuppressed(level);
}

// A refresh that runs out of memory keeps what it had not yet replaced, and the next level check
// tries again. The file context's Initialize throws only before it changed anything, so a log
// that started has its marker to write.
bool LoggerWin::TryRefresh(const CriticalSectionLock& held) {
    try {
        return Refresh(held);
    } catch (...) {
        lastRefresh.store(0, std::memory_order_release);
        StopQuickChecks();
        return false;
    }
}

bool LoggerWin::Refresh(const CriticalSectionLock& held) {
    bool started = false;
    if (fileContext) {
        // Lines of an opening that no line followed wait no longer than a refresh.
        fileContext->WriteHeldLines(held);
        started = fileContext->Initialize(held);
        // Whatever happens now, a log that started gets its marker.
        if (!ReadConfiguration(held)) {
            lastRefresh.store(0, std::memory_order_release);
            StopQuickChecks();
            return started;
        }
    }
    const std::uint64_t now = TickCount();
    lastRefresh.store(now, std::memory_order_release);
    // The entry points' quick check reads the system's tick count: the threshold may answer alone
    // until the next refresh is due only when the refresh clock says it is that clock.
    if (clock.QuickChecksMayTrustThreshold()) {
        AllowQuickChecksFrom(now);
    } else {
        StopQuickChecks();
    }
    return started;
}

// False when memory ran out: what was not read keeps its value.
bool LoggerWin::ReadConfiguration(const CriticalSectionLock& held) {
    try {
        debugOutput.store(fileContext->DebugOutputEnabled(held));
        threshold.exchange(fileContext->ConfiguredLevel(held));
        return true;
    } catch (...) {
        return false;
    }
}

void LoggerWin::HoldContextLines(bool hold) {
    CriticalSectionLock held(lock);
    if (!fileContext) return;
    if (hold) {
        fileContext->HoldLines(held);
    } else {
        fileContext->EndHold(held);
    }
}

void LoggerWin::WriteStartedMarker(Opening opening) {
    const int markerLevel = MarkerLineLevel(flags);
    if (IsSuppressed(markerLevel)) return;

    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0xdeadbeef;

    TIME_ZONE_INFORMATION zone{};
    int offset;
    switch (GetTimeZoneInformation(&zone)) {
        case TIME_ZONE_ID_DAYLIGHT: offset = -(zone.Bias + zone.DaylightBias); break;
        case TIME_ZONE_ID_INVALID: offset = 3599; break;
        default: offset = -(zone.Bias + zone.StandardBias); break;
    }
    const int hours = offset / 60;
    const int minutes = offset % 60;

    if (opening == OpeningHeld) HoldContextLines(true);
    WriteToContext(std::string("\r\n"));
    if (flags & LogFlagUtc) {
        LogA(markerLevel, "***  LOGGING STARTED  *** (UTC+00:00, local:%+02d:%02d, session: 0x%x)", hours, minutes,
             static_cast<unsigned>(session));
    } else {
        LogA(markerLevel, "***  LOGGING STARTED  *** (UTC%+02d:%02d, session: 0x%x)", hours, minutes,
             static_cast<unsigned>(session));
    }
    if (opening == OpeningHeld) HoldContextLines(false);
}

void LoggerWin::ReadClock(SYSTEMTIME& time) const {
    if (flags & LogFlagUtc) {
        GetSystemTime(&time);
    } else {
        GetLocalTime(&time);
    }
}

void LoggerWin::LogVW(int level, const char* tag, const wchar_t* format, va_list args) {
    LogFormatted(level, tag, format, args);
}

void LoggerWin::LogVA(int level, const char* tag, const char* format, va_list args) {
    LogFormatted(level, tag, format, args);
}

// The one message path of both slots; only the format's character type differs.
// A message that cannot be formatted or stored for want of memory is lost; the caller's
// last-error code survives it.
template <typename Char>
void LoggerWin::LogFormatted(int level, const char* tag, const Char* format, va_list args) {
    if (IsSuppressed(level)) return;
    SYSTEMTIME time;
    ReadClock(time);
    qv::base::LastErrorKeeper keeper;
    try {
        std::string message;
        message.reserve(kFirstFormatChars);
        if (format && !FormatLogMessage(message, format, args, kMessageLimit, &_snprintf)) {
            LogA(LogLevelError, TooLargeMessage(format), format);
            return;
        }
        WriteLine(level, TagPrefix(tag), message.c_str(), time);
    } catch (...) {}
}

std::string LoggerWin::TagPrefix(const char* tag) { return LogTagPrefix(tag); }

std::string LoggerWin::FormatLine(const SYSTEMTIME& time, unsigned processId, unsigned threadId, const char* mark,
                                  const std::string& prefix, const char* message) {
    // Lines are formatted by the runtime, as they always were.
    return FormatLogLine(ToLogTime(time), processId, threadId, mark, prefix, message, &_snprintf);
}

void LoggerWin::WriteLine(int level, const std::string& prefix, const char* message, const SYSTEMTIME& time) {
    std::string text = FormatLine(time, static_cast<unsigned>(GetCurrentProcessId()),
                                  static_cast<unsigned>(GetCurrentThreadId()), LevelMark(level), prefix, message);
    if (text.empty()) return;

    if (debugOutput.load()) OutputDebugStringA(text.c_str());
    WriteToContext(text);
}

// A line the file context cannot store for want of memory is lost.
void LoggerWin::WriteToContext(const std::string& line) {
    CriticalSectionLock held(lock);
    if (!fileContext) return;
    try {
        fileContext->Write(held, line);
    } catch (...) {}
}

}  // namespace QvZrbLogging
