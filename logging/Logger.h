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

    // The level check of the entry points. `now` is the low 32 bits of the system's tick count
    // (GetTickCount64). While the logger has said that nothing is due before a later tick, the
    // threshold alone answers, with no virtual call; otherwise IsSuppressed does, refresh and all.
    bool IsSuppressedQuick(int level, std::uint32_t now) {
        if (QuickCheckOpen(quickUntil.load(std::memory_order_acquire), now)) {
            return level > threshold.load(std::memory_order_relaxed);
        }
        return IsSuppressed(level);
    }

    // Ticks for which one AllowQuickChecksFrom lets the threshold answer alone.
    static constexpr std::uint32_t kQuickCheckTicks = 60001;

    // Whether `now` lies in the kQuickCheckTicks ticks that end just before `until`. Unsigned
    // differences keep it right across the wrap of the 32-bit tick; a tick outside that window,
    // earlier or later, always reaches IsSuppressed, so a deadline that went stale while nobody
    // logged can answer alone again only for one window in each 2^32 ticks.
    static bool QuickCheckOpen(std::uint32_t until, std::uint32_t now) {
        return static_cast<std::uint32_t>(until - now - 1u) < kQuickCheckTicks;
    }

protected:
    // From the tick `from` on, for kQuickCheckTicks ticks, IsSuppressed would only compare the
    // level with the threshold.
    void AllowQuickChecksFrom(std::uint32_t from) {
        quickUntil.store(from + kQuickCheckTicks, std::memory_order_release);
    }
    // Every level check from the tick `now` on reaches IsSuppressed (for the next 2^31 ticks).
    void StopQuickChecksAt(std::uint32_t now) { quickUntil.store(now + 0x80000000u, std::memory_order_release); }

    // Read without a lock on every level check; replaced by exchange.
    std::atomic<int> threshold{0};
    // The first tick at which the entry points' check must reach IsSuppressed again. Its first
    // value opens the window only for a logger that has not been opened, whose IsSuppressed
    // gives the threshold's answer anyway.
    std::atomic<std::uint32_t> quickUntil{0};
};

}  // namespace QvZrbLogging
