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

protected:
    // Read without a lock on every level check; replaced by exchange.
    std::atomic<int> threshold{0};
};

}  // namespace QvZrbLogging
