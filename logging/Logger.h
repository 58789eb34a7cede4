#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace QvZrbLogging {

// The logger interface behind the QvZrbLog* entry points. The virtual slot order is part of the
// library's binary shape: do not reorder.
class Logger {
public:
    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    virtual ~Logger();
    virtual void OpenA(const char* nameSpace, const char* product, const char* component, int level,
                       std::uint32_t flags) = 0;
    virtual void OpenW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
                       std::uint32_t flags) = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual void LogVW(int level, const char* tag, const wchar_t* format, va_list args) = 0;
    virtual void LogVA(int level, const char* tag, const char* format, va_list args) = 0;
    virtual bool IsEnabled(int level);
    virtual bool IsSuppressed(int level);
    virtual const char* LevelMark(int level);
    virtual int MarkerLineLevel(std::uint32_t flags);
    virtual void LogA(int level, const char* format, ...);
    virtual void LogW(int level, const wchar_t* format, ...);

    int Threshold() const { return threshold.load(std::memory_order_relaxed); }

    // The level check of the entry points. While the logger has said that nothing is due before
    // a later tick, the threshold alone answers, with no virtual call; otherwise IsSuppressed
    // does, refresh and all. `clock` gives the system's tick count (GetTickCount64) and is read
    // after the window (see QuickWindow).
    template <typename Clock>
    bool IsSuppressedQuick(int level, Clock clock) {
        const QuickWindow window{quickHigh.load(std::memory_order_acquire), quickLow.load(std::memory_order_acquire)};
        if (QuickCheckOpen(window, clock())) return level > threshold.load(std::memory_order_relaxed);
        return IsSuppressed(level);
    }
    bool IsSuppressedQuick(int level, std::uint64_t now) {
        return IsSuppressedQuick(level, [now] { return now; });
    }

    // Ticks for which one AllowQuickChecksFrom lets the threshold answer alone.
    static constexpr std::uint32_t kQuickCheckTicks = 60001;

    // The ticks at which the threshold may answer alone, kept as two 32-bit words so that a check
    // reads them with two plain loads: every tick of the window has the high word `high`, and its
    // low word lies in the kQuickCheckTicks values that end just before `low`. The whole 64-bit
    // tick is compared: a window left behind by a logger that nobody used for 2^32 ms (49.7 days),
    // or a multiple of it, never opens again. A window that would span a change of the high word
    // is not opened at all (for one minute in 49.7 days every check then refreshes).
    //
    // The words are written by one writer at a time, the high word last; a check reads the high
    // word, then the low word, then the clock. Such a check can pair an older high word with a
    // newer low word, but that newer window began at a tick no later than the clock it reads next:
    // when its high word differs, so does the clock's, and the pair opens nothing.
    struct QuickWindow {
        std::uint32_t high;
        std::uint32_t low;
    };
    static constexpr std::uint32_t kNoWindow = 0xFFFFFFFFu;  // a high word no tick reaches
    static QuickWindow QuickWindowFrom(std::uint64_t from) {
        const std::uint64_t until = from + kQuickCheckTicks;
        if ((until - 1) >> 32 != from >> 32) return {kNoWindow, 0};
        return {static_cast<std::uint32_t>(from >> 32), static_cast<std::uint32_t>(until)};
    }
    static bool QuickCheckOpen(QuickWindow window, std::uint64_t now) {
        return static_cast<std::uint32_t>(now >> 32) == window.high &&
               static_cast<std::uint32_t>(window.low - static_cast<std::uint32_t>(now) - 1u) < kQuickCheckTicks;
    }

protected:
    // From the tick `from` on, for kQuickCheckTicks ticks, IsSuppressed would only compare the
    // level with the threshold. Callers serialise this with StopQuickChecks.
    void AllowQuickChecksFrom(std::uint64_t from) {
        const QuickWindow window = QuickWindowFrom(from);
        quickLow.store(window.low, std::memory_order_release);
        quickHigh.store(window.high, std::memory_order_release);
    }
    // Every level check reaches IsSuppressed until the next AllowQuickChecksFrom.
    void StopQuickChecks() { quickHigh.store(kNoWindow, std::memory_order_release); }

    // Read without a lock on every level check; replaced by exchange.
    std::atomic<int> threshold{0};
    // The window of the quick check (QuickWindow); none at first.
    std::atomic<std::uint32_t> quickHigh{kNoWindow};
    std::atomic<std::uint32_t> quickLow{0};
};

}  // namespace QvZrbLogging
