#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace QvZrbLogging {

// Which log root a process uses: an elevated process the machine's, others their user's, and a
// Low-integrity process the one folder it may write to.
enum LogRootKind {
    RootMachine = 0,
    RootUser = 1,
    RootLowIntegrity = 2,
};

// One source of the log root, in the order tried; the first with a text gives the root.
struct LogRootStep {
    enum class Source {
        RootPathValue,  // "RootPath" of the configuration key (32-bit view)
        ShellFolder,    // a value of the user shell folders key
        Environment,    // the expansion of an environment reference
    };
    LogRootKind kind;
    Source source;
    HKEY hive;          // null for Environment
    std::wstring key;   // empty for Environment
    std::wstring name;  // the value's name, or the reference expanded ("%ProgramData%")
    std::wstring text;  // what it gave; empty: nothing, the next source is tried
};

// The level of the three-level lookup whose key gave a numeric setting.
enum class LogSettingLevel {
    Component,      // ...\Logging\<product>\<component>
    Product,        // ...\Logging\<product>
    Configuration,  // ...\Logging itself
    Default,        // nowhere: the caller's default
};

// Told what each read of the configuration found. The logger passes none: its reads then make
// the same calls in the same order as without a trace.
class LogConfigurationObserver {
public:
    virtual ~LogConfigurationObserver() = default;
    virtual void OnRootStep(const LogRootStep& step) = 0;
    // `key` below HKEY_LOCAL_MACHINE; empty for Default.
    virtual void OnSetting(const wchar_t* valueName, LogSettingLevel level, const std::wstring& key,
                           std::uint32_t value) = 0;
};

// The logging configuration lives in the registry and is only read here, never written. Every
// call opens and closes its keys; nothing is cached, nothing fails visibly.

// The three numeric settings of one product and component.
struct LogSettings {
    int level;                   // "LogLevel", else the level given at open
    std::uint32_t maxSizeBytes;  // "LogMaxSizeKB" (default 50) in bytes, wrapping modulo 2^32
    bool debugOutput;            // "DebugOutputLogging" is set and not 0
};

// One value of a lookup: its name and default in, its value (the default when no level holds it)
// and whether a level held it out.
struct LogDwordLookup {
    const wchar_t* valueName;
    std::uint32_t defaultValue;
    std::uint32_t value = 0;
    bool found = false;
};

// The folder below which the "Quorvex" log tree lies; may be empty. Used as found.
std::wstring GetLogRoot(LogRootKind kind, LogConfigurationObserver* observer = nullptr);
// "LogLevel" for the component, else the product, else all products; `defaultLevel` if none.
int GetLogLevel(const std::wstring& product, const std::wstring& component, int defaultLevel,
                LogConfigurationObserver* observer = nullptr);
// "LogMaxSizeKB" (default 50) in bytes, wrapping modulo 2^32.
std::uint32_t GetLogMaxSize(const std::wstring& product, const std::wstring& component,
                            LogConfigurationObserver* observer = nullptr);
// "DebugOutputLogging" is set and not 0.
bool GetDebugOutputLogging(const std::wstring& product, const std::wstring& component,
                           LogConfigurationObserver* observer = nullptr);

// All three at once, each as its own Get... above gives it: the key of each level is opened once
// for the three values (a refresh's one reading of the configuration).
LogSettings ReadLogSettings(const std::wstring& product, const std::wstring& component, int defaultLevel,
                            LogConfigurationObserver* observer = nullptr);

// The three-level lookup in HKEY_LOCAL_MACHINE (32-bit view): component key, product key, then
// the configuration key itself. 0xFFFFFFFF in the first two counts as absent.
void ReadLogDwords(LogDwordLookup* lookups, std::size_t count, const std::wstring& product,
                   const std::wstring& component, LogConfigurationObserver* observer = nullptr);
// The same for one value.
std::uint32_t ReadLogDword(const wchar_t* valueName, const std::wstring& product, const std::wstring& component,
                           std::uint32_t defaultValue, LogConfigurationObserver* observer = nullptr);

}  // namespace QvZrbLogging
