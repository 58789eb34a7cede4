/*
 * Finds where logs go and how much is logged by reading the registry. Numeric settings share one
 * lookup: ReadLogDwords goes from the component's key to the product's and then to the
 * configuration key, and fills what is left with defaults; the single-value getters reach it
 * through ReadLogDword, and ReadLogSettings passes it three values at once. GetLogRoot works
 * separately, trying text sources until one is not empty. Both report each finding to an optional
 * observer, which has no influence on the result. No state is kept between calls, so a changed
 * registry value shows at the next read.
 */
#include "logging/LogConfiguration.h"

#include "base/LastErrorKeeper.h"
#include "base/RegistryDword.h"
#include "base/RegistryText.h"
#include "base/Text.h"
#include "base/UniqueAny.h"

namespace QvZrbLogging {
namespace {

constexpr wchar_t kConfigurationKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";
constexpr wchar_t kShellFoldersKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kLowIntegrityFolder[] = L"{A520A1A4-1780-4FF6-BD18-167343C5AF16}";
// A component or product key holding this value passes the decision on to the next level, as if
// the value were not there.
constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
constexpr std::uint32_t kDefaultMaxSizeKB = 50;

void TellSetting(LogConfigurationObserver* observer, const wchar_t* valueName, LogSettingLevel level,
                 const std::wstring& key, std::uint32_t value) {
    if (observer == nullptr) return;
    // Constructed before the observer runs and destroyed after it returns, so its scope spans
    // whatever the observer calls.
    const qv::base::LastErrorKeeper keep;
    observer->OnSetting(valueName, level, key, value);
}

// One root source: what it gave goes to the observer, if any.
std::wstring TellRoot(LogConfigurationObserver* observer, LogRootKind kind, LogRootStep::Source source, HKEY hive,
                      const wchar_t* key, const wchar_t* name, std::wstring text) {
    if (observer != nullptr) {
        const qv::base::LastErrorKeeper keep;
        // An environment step has no key, and a std::wstring must not be built from a null
        // pointer, hence the empty text in its place.
        observer->OnRootStep(LogRootStep{kind, source, hive, key != nullptr ? key : L"", name, text});
    }
    return text;
}

// The registry is read before TellRoot is entered, so the observer sees the text that the caller
// then gets, an empty one included.
std::wstring ReadRoot(LogConfigurationObserver* observer, LogRootKind kind, LogRootStep::Source source, HKEY hive,
                      const wchar_t* key, const wchar_t* name, REGSAM extraAccess) {
    return TellRoot(observer, kind, source, hive, key, name,
                    qv::base::ReadRegistryString(hive, key, name, extraAccess));
}

}  // namespace

std::uint32_t ReadLogDword(const wchar_t* valueName, const std::wstring& product, const std::wstring& component,
                           std::uint32_t defaultValue, LogConfigurationObserver* observer) {
    // Only name and default are given; value and found start from their member initialisers and
    // are filled by the lookup.
    LogDwordLookup lookup{valueName, defaultValue};
    ReadLogDwords(&lookup, 1, product, component, observer);
    return lookup.value;
}

// Each key level is opened once, and only while a value is still to be found; there every value
// not yet found is queried. A level's outcome for one value is what a read of that value alone
// finds: the same keys in the same order, the first level that holds it wins.
void ReadLogDwords(LogDwordLookup* lookups, std::size_t count, const std::wstring& product,
                   const std::wstring& component, LogConfigurationObserver* observer) {
    const std::wstring productKey = std::wstring(kConfigurationKey) + L"\\" + product;
    const std::wstring componentKey = productKey + L"\\" + component;
    // The entries stand in search order, most specific first. The last key is a temporary string
    // made from the constant; brace initialisation extends its life to that of the array, so the
    // references stay valid through the loop.
    const struct {
        const std::wstring& key;
        LogSettingLevel level;
    } levels[] = {
        {componentKey, LogSettingLevel::Component},
        {productKey, LogSettingLevel::Product},
        {kConfigurationKey, LogSettingLevel::Configuration},
    };
    // A lookup array may be used again: a flag left from an earlier call would hide its entry from
    // the search and make `missing` disagree with the flags.
    for (std::size_t index = 0; index < count; ++index) lookups[index].found = false;
    std::size_t missing = count;
    for (const auto& level : levels) {
        if (missing == 0) break;
        qv::base::UniqueRegistryKey opened;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, level.key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                          opened.Receive()) != ERROR_SUCCESS) {
            // A key that cannot be opened, for whatever reason, counts as a level without values;
            // the search goes on below it.
            continue;
        }
        // In the configuration key itself the marker is a value like any other.
        const bool markerIsAbsent = level.level != LogSettingLevel::Configuration;
        for (std::size_t index = 0; index < count; ++index) {
            LogDwordLookup& lookup = lookups[index];
            std::uint32_t value = 0;
            if (lookup.found || !qv::base::QueryRegistryDword(opened.Get(), lookup.valueName, value)) continue;
            // With LogLevel 0xFFFFFFFF under the component and 3 under the product, the first is
            // passed over without a report and the result is 3.
            if (markerIsAbsent && value == kAbsent) continue;
            lookup.value = value;
            lookup.found = true;
            // Falls once per entry, together with setting `found`; at 0 the remaining keys are not
            // even opened.
            --missing;
            TellSetting(observer, lookup.valueName, level.level, level.key, value);
        }
    }
    // Defaults are reported only after all levels were searched, so an observer hears of them
    // after the values that were found.
    for (std::size_t index = 0; index < count; ++index) {
        LogDwordLookup& lookup = lookups[index];
        if (lookup.found) continue;
        lookup.value = lookup.defaultValue;
        TellSetting(observer, lookup.valueName, LogSettingLevel::Default, std::wstring(), lookup.defaultValue);
    }
}

LogSettings ReadLogSettings(const std::wstring& product, const std::wstring& component, int defaultLevel,
                            LogConfigurationObserver* observer) {
    // The results are picked by position below, so the order of these entries must match the
    // indices 0, 1 and 2.
    LogDwordLookup lookups[] = {
        {L"LogMaxSizeKB", kDefaultMaxSizeKB},
        {L"DebugOutputLogging", 0},
        {L"LogLevel", static_cast<std::uint32_t>(defaultLevel)},
    };
    ReadLogDwords(lookups, sizeof(lookups) / sizeof(lookups[0]), product, component, observer);
    LogSettings settings;
    // The default of 50 gives 51200 bytes; 4194304 KB is exactly 2^32 bytes and gives 0.
    settings.maxSizeBytes = lookups[0].value * 1024u;
    settings.debugOutput = lookups[1].value != 0;
    settings.level = static_cast<int>(lookups[2].value);
    return settings;
}

int GetLogLevel(const std::wstring& product, const std::wstring& component, int defaultLevel,
                LogConfigurationObserver* observer) {
    // A negative default survives the way through the unsigned lookup: -1 goes in as 0xFFFFFFFF
    // and comes back as -1.
    return static_cast<int>(
        ReadLogDword(L"LogLevel", product, component, static_cast<std::uint32_t>(defaultLevel), observer));
}

std::uint32_t GetLogMaxSize(const std::wstring& product, const std::wstring& component,
                            LogConfigurationObserver* observer) {
    // In 32-bit arithmetic: a size beyond 4 GiB wraps.
    return ReadLogDword(L"LogMaxSizeKB", product, component, kDefaultMaxSizeKB, observer) * 1024u;
}

bool GetDebugOutputLogging(const std::wstring& product, const std::wstring& component,
                           LogConfigurationObserver* observer) {
    return ReadLogDword(L"DebugOutputLogging", product, component, 0, observer) != 0;
}

std::wstring GetLogRoot(LogRootKind kind, LogConfigurationObserver* observer) {
    using Source = LogRootStep::Source;
    if (kind == RootLowIntegrity) {
        // There is no second source for this kind: an empty text goes back to the caller as it is.
        return ReadRoot(observer, kind, Source::ShellFolder, HKEY_CURRENT_USER, kShellFoldersKey, kLowIntegrityFolder,
                        0);
    }
    const bool machine = kind == RootMachine;
    HKEY hive = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // An ordinary user's RootPath comes from that user's own hive, unlike the numeric settings,
    // which are read from HKEY_LOCAL_MACHINE for everyone.
    std::wstring root =
        ReadRoot(observer, kind, Source::RootPathValue, hive, kConfigurationKey, L"RootPath", KEY_WOW64_32KEY);
    // An existing but empty value is treated like a missing one, since only the text is tested.
    if (root.empty()) {
        root = ReadRoot(observer, kind, Source::ShellFolder, hive, kShellFoldersKey,
                        machine ? L"Common AppData" : L"Local AppData", 0);
    }
    if (root.empty()) {
        const wchar_t* reference = machine ? L"%ProgramData%" : L"%LOCALAPPDATA%";
        root = TellRoot(observer, kind, Source::Environment, nullptr, nullptr, reference,
                        qv::base::ExpandEnvironment(reference));
    }
    return root;
}

}  // namespace QvZrbLogging
