#pragma once
// A logger whose file context keeps the finished lines in memory and whose clock the test sets,
// so that the message path and the refresh can be checked without files or waiting.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/FileContext.h"
#include "logging/LoggerWin.h"
#include "logging/tests/SettableClock.h"

namespace testing_support {

struct CapturedLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    int configuredLevel = 0;
    bool debugOutput = false;
    int initializeCalls = 0;
    int contextsCreated = 0;
    std::wstring product;
    std::uint32_t flags = 0;

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
};

class CapturingContext : public QvZrbLogging::FileContext {
public:
    CapturingContext(CapturedLog& log, const std::wstring& product, int level, std::uint32_t flags)
        : FileContext(new QvZrbLogging::FileSystem::Path, L"", product, L"component", level, flags), log(log) {}

    bool Initialize(const Held&) override {
        SetLastError(ERROR_FILE_NOT_FOUND);  // as the registry and file calls of a real refresh do
        return ++log.initializeCalls == 1;
    }
    void Write(const Held&, const std::string& line) override {
        std::lock_guard<std::mutex> guard(log.mutex);
        log.lines.push_back(line);
    }
    void Flush(const Held&) override {}
    int ConfiguredLevel(const Held&) override { return log.configuredLevel; }
    bool DebugOutputEnabled(const Held&) override { return log.debugOutput; }

private:
    CapturedLog& log;
};

// Its clock, constructed before the logger that borrows it, starts at a tick of the test's own.
class CapturingLogger : private SettableClock, public QvZrbLogging::LoggerWin {
public:
    explicit CapturingLogger(CapturedLog& log) : LoggerWin(static_cast<SettableClock&>(*this)), log(log) {
        now = 1000000;
    }

    QvZrbLogging::FileContext* CreateFileContext(const std::wstring&, const std::wstring& product, const std::wstring&,
                                                 int level, std::uint32_t flags) override {
        ++log.contextsCreated;
        log.product = product;
        log.flags = flags;
        log.configuredLevel = level;
        return new CapturingContext(log, product, level, flags);
    }
    using SettableClock::now;

private:
    CapturedLog& log;
};

}  // namespace testing_support
