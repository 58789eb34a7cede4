/*
 * Checks how logging settings and log root folders are read from the registry and the environment.
 * Each test gets private registry hives from the `LogConfiguration` fixture, stores values in them
 * and compares what the readers return. The parameterised suites run tables: one for the level
 * alone, one for three settings read together, one for raw registry text. The settings suite also
 * counts key opens and compares the joint read with three separate reads through an observer. The
 * root tests add sources from the weakest to the strongest, with `ScopedVariable` holding the
 * environment steady.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/RegistryText.h"
#include "logging/LogConfiguration.h"
#include "logging/LogLevels.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/ImportFaults.h"

using namespace QvZrbLogging;
using logging_tests::kLoggingKey;
using logging_tests::PrivateHives;

namespace {

const std::wstring kConfiguration = kLoggingKey;
// The keys nest: the component key lies below the product key, which lies below the configuration
// key. Lookups by `L"KIV"` and `L"dns"` are expected to search them from the innermost outwards.
const std::wstring kProductKey = kConfiguration + L"\\KIV";
const std::wstring kComponentKey = kProductKey + L"\\dns";
const wchar_t* const kShellFolders = logging_tests::kShellFoldersKey;
// At the component or product key this DWORD counts as nothing stored, so the search goes on. At
// the configuration key it is an ordinary value: -1 as a level.
constexpr DWORD kAbsentMarker = 0xFFFFFFFFu;
// The level GetLogLevel answers when no key holds one.
constexpr int kDefaultLevel = LogLevelInfo;

// GoogleTest builds a new fixture object for each test and each table row, so values stored by one
// case are gone before the next begins.
class LogConfiguration : public ::testing::Test {
protected:
    std::unique_ptr<PrivateHives> hives = std::make_unique<PrivateHives>();
};

// A value stored at one level: type and bytes.
struct Stored {
    // REG_NONE is the default, so an empty `{}` in a table row means that this key gets no value.
    DWORD type = REG_NONE;  // REG_NONE: nothing stored
    DWORD size = 0;
    // Eight bytes hold the longest value used here, a REG_QWORD. `Typed` copies its list without
    // checking the length, so a longer value needs a larger array.
    BYTE bytes[8] = {};
};

// The bytes are copied in the machine's own order, which on Windows is the little-endian layout of
// REG_DWORD: 6 becomes 6, 0, 0, 0.
Stored Dword(DWORD value) {
    Stored stored{REG_DWORD, 4, {}};
    std::memcpy(stored.bytes, &value, 4);
    return stored;
}
// The size is the length of the list, not what the type calls for. That lets a row store a
// malformed value, such as a REG_DWORD of two bytes.
Stored Typed(DWORD type, std::initializer_list<BYTE> bytes) {
    Stored stored{type, static_cast<DWORD>(bytes.size()), {}};
    std::copy(bytes.begin(), bytes.end(), stored.bytes);
    return stored;
}

struct LevelCase {
    const char* name;
    // Table rows fill these by position, innermost key first.
    Stored component, product, configuration;
    int expected;
};

class LogLevelLookup : public LogConfiguration, public ::testing::WithParamInterface<LevelCase> {};

// Stores only the levels that the row fills, then asks once. The expected level shows which key
// won, so rows that fill several keys give them different levels.
TEST_P(LogLevelLookup, ComponentThenProductThenAllProducts) {
    const LevelCase& c = GetParam();
    const std::pair<const std::wstring*, const Stored*> levels[] = {
        {&kComponentKey, &c.component}, {&kProductKey, &c.product}, {&kConfiguration, &c.configuration}};
    for (const auto& level : levels) {
        if (level.second->type == REG_NONE) continue;
        hives->SetMachine(*level.first, L"LogLevel", level.second->type, level.second->bytes, level.second->size);
    }
    EXPECT_EQ(GetLogLevel(L"KIV", L"dns", kDefaultLevel), c.expected);
}

// Four bytes in UTF-16 with the terminator, the same size as a DWORD, so a reader that checked
// only the size would accept it.
const std::initializer_list<BYTE> kText = {'5', 0, 0, 0};             // "5" as REG_SZ
const std::initializer_list<BYTE> kQword = {6, 0, 0, 0, 0, 0, 0, 0};  // 6 as REG_QWORD
// Byte for byte a valid little-endian DWORD of 6. Stored as REG_BINARY or REG_DWORD_BIG_ENDIAN, it
// can be turned down by its type alone.
const std::initializer_list<BYTE> kFourBytes = {6, 0, 0, 0};

// In "AbsentMarkerAtTheTopIsAValue" 0xFFFFFFFF comes back as the int -1, since no further key is
// left to ask. In "WrongTypeFallsThrough" the text at the component is passed over and the
// product's debug level is the answer: a value of the wrong type hides nothing below it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLevelLookup,
    ::testing::Values(
        LevelCase{"Nothing", {}, {}, {}, kDefaultLevel},
        LevelCase{"ComponentWins", Dword(LogLevelWarning), Dword(LogLevelDebug), Dword(LogLevelVerbose),
                  LogLevelWarning},
        LevelCase{"ProductOverAll", {}, Dword(LogLevelDebug), Dword(LogLevelVerbose), LogLevelDebug},
        LevelCase{"AllProducts", {}, {}, Dword(LogLevelError), LogLevelError},
        LevelCase{"AbsentMarkerAtComponent", Dword(kAbsentMarker), {}, Dword(LogLevelError), LogLevelError},
        LevelCase{"AbsentMarkerAtProduct", {}, Dword(kAbsentMarker), Dword(LogLevelFatal), LogLevelFatal},
        LevelCase{"AbsentMarkerAtBothBelow", Dword(kAbsentMarker), Dword(kAbsentMarker), {}, kDefaultLevel},
        LevelCase{"AbsentMarkerAtTheTopIsAValue", {}, {}, Dword(kAbsentMarker), -1},
        LevelCase{"ZeroIsAValue", Dword(0), Dword(LogLevelDebug), {}, 0},
        LevelCase{"TextIgnored", Typed(REG_SZ, kText), {}, {}, kDefaultLevel},
        LevelCase{"QwordIgnored", Typed(REG_QWORD, kQword), {}, {}, kDefaultLevel},
        LevelCase{"BinaryIgnored", Typed(REG_BINARY, kFourBytes), {}, {}, kDefaultLevel},
        LevelCase{"BigEndianIgnored", Typed(REG_DWORD_BIG_ENDIAN, kFourBytes), {}, {}, kDefaultLevel},
        LevelCase{"ShortDwordIgnored", Typed(REG_DWORD, {6, 0}), {}, {}, kDefaultLevel},
        LevelCase{"WrongTypeFallsThrough", Typed(REG_SZ, kText), Dword(LogLevelDebug), {}, LogLevelDebug}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// With nothing stored the limit is 51200 bytes, which is 50 KB. The product is kept in 32 bits:
// 4194304 * 1024 is exactly 2^32 and gives 0, one kilobyte more gives 1024, and 0xFFFFFFFF gives
// 2^32 - 1024, or 0xFFFFFC00.
TEST_F(LogConfiguration, MaxSizeInKilobytesWrapsModulo4GiB) {
    EXPECT_EQ(GetLogMaxSize(L"KIV", L"dns"), 51200u);
    const std::pair<DWORD, std::uint32_t> cases[] = {
        {1, 1024u}, {0, 0u}, {4194304, 0u}, {4194305, 1024u}, {kAbsentMarker, 0xFFFFFC00u}};
    for (const auto& c : cases) {
        // Each round overwrites the same value. It sits at the configuration key, where the marker
        // is taken as a number and not skipped.
        hives->SetMachineDword(kConfiguration, L"LogMaxSizeKB", c.first);
        EXPECT_EQ(GetLogMaxSize(L"KIV", L"dns"), c.second) << c.first;
    }
}

// The value is stored for the product, so its component inherits it while another product keeps
// the default, false.
TEST_F(LogConfiguration, DebugOutputIsAnyValueButZero) {
    EXPECT_FALSE(GetDebugOutputLogging(L"KIV", L"dns"));
    hives->SetMachineDword(kProductKey, L"DebugOutputLogging", 0);
    EXPECT_FALSE(GetDebugOutputLogging(L"KIV", L"dns"));
    hives->SetMachineDword(kProductKey, L"DebugOutputLogging", 7);
    EXPECT_TRUE(GetDebugOutputLogging(L"KIV", L"dns"));
    EXPECT_FALSE(GetDebugOutputLogging(L"Other", L"dns"));
}

// The three settings as one refresh reads them: each key level opened once, and a level only
// while a value is still to be found; every value from the level a read of it alone would take.
struct SettingsCase {
    const char* name;
    // For "LogLevel", "LogMaxSizeKB" and "DebugOutputLogging": what the component, product and
    // configuration keys hold.
    Stored stored[3][3];
    LogSettings expected;
    // Counts calls to RegOpenKeyExW, not keys found: "Nothing" stores no value at any level and
    // still expects 3.
    unsigned long keysOpened;
};

// What an observer is told: each value's name with the level that gave it.
class SettingTrace : public LogConfigurationObserver {
public:
    void OnRootStep(const LogRootStep&) override {}
    void OnSetting(const wchar_t* valueName, LogSettingLevel level, const std::wstring& key,
                   std::uint32_t value) override {
        // One string carries name, level number, key and value, so a single comparison catches a
        // right value that came from the wrong key.
        told.push_back(std::wstring(valueName) + L"@" + std::to_wstring(static_cast<int>(level)) + L":" + key + L"=" +
                       std::to_wstring(value));
    }
    // Sorted because the order may differ: a read that goes key by key can find a later setting
    // first, while separate reads report one setting after another.
    std::vector<std::wstring> Sorted() const {
        std::vector<std::wstring> sorted = told;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    std::vector<std::wstring> told;
};

class SettingsRead : public LogConfiguration, public ::testing::WithParamInterface<SettingsCase> {};

// Fills the table row into the hives, reads all three settings at once under a call counter, then
// reads each alone and expects the same results and the same sources.
TEST_P(SettingsRead, EachLevelOpenedOnceWithEveryValueFromItsOwnLevel) {
    const SettingsCase& c = GetParam();
    const wchar_t* const names[] = {L"LogLevel", L"LogMaxSizeKB", L"DebugOutputLogging"};
    const std::wstring* const keys[] = {&kComponentKey, &kProductKey, &kConfiguration};
    for (int value = 0; value < 3; ++value) {
        for (int level = 0; level < 3; ++level) {
            const Stored& stored = c.stored[value][level];
            if (stored.type != REG_NONE)
                hives->SetMachine(*keys[level], names[value], stored.type, stored.bytes, stored.size);
        }
    }
    LogSettings settings{};
    SettingTrace together;
    {
        // Counts calls made through the imports of the test executable. It starts after the values
        // are stored, so the opens needed to write them stay out of the count, and the count is
        // taken before the separate reads below.
        testing_support::ImportFaults counted(GetModuleHandleW(nullptr));
        ASSERT_TRUE(counted.Ready());
        ASSERT_TRUE(counted.Count("ADVAPI32.dll", "RegOpenKeyExW"));
        settings = ReadLogSettings(L"KIV", L"dns", kDefaultLevel, &together);
        EXPECT_EQ(counted.Calls("ADVAPI32.dll", "RegOpenKeyExW"), c.keysOpened);
    }
    EXPECT_EQ(settings.level, c.expected.level);
    EXPECT_EQ(settings.maxSizeBytes, c.expected.maxSizeBytes);
    EXPECT_EQ(settings.debugOutput, c.expected.debugOutput);

    // Each value alone: the same answers, each from the same level and key.
    SettingTrace alone;
    EXPECT_EQ(GetLogLevel(L"KIV", L"dns", kDefaultLevel, &alone), c.expected.level);
    EXPECT_EQ(GetLogMaxSize(L"KIV", L"dns", &alone), c.expected.maxSizeBytes);
    EXPECT_EQ(GetDebugOutputLogging(L"KIV", L"dns", &alone), c.expected.debugOutput);
    // Equal values are not enough: two keys could hold the same number, and only the trace shows
    // which one was used.
    EXPECT_EQ(together.Sorted(), alone.Sorted());
}

// In "ComponentAndProductOnly" the configuration key holds a size of 7, but all three settings are
// settled by then, so it is not opened and the size is 1 * 1024. In
// "MarkersAndWrongTypesFallThrough" the product's 0 ends the search for debug output, although the
// configuration key holds 1. In "OneValueFoundAboveTheOthers" no key holds a size, so the search
// has to reach the last key: 3 opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    ::testing::Values(
        SettingsCase{"Nothing", {}, {kDefaultLevel, 51200u, false}, 3},
        SettingsCase{"AllAtTheComponent",
                     {{Dword(LogLevelDebug), {}, {}}, {Dword(2), {}, {}}, {Dword(1), {}, {}}},
                     {LogLevelDebug, 2048u, true},
                     1},
        SettingsCase{"ComponentAndProductOnly",
                     {{Dword(LogLevelVerbose), Dword(LogLevelError), {}}, {{}, Dword(1), Dword(7)}, {{}, Dword(1), {}}},
                     {LogLevelVerbose, 1024u, true},
                     2},
        SettingsCase{"EachFromItsOwnLevel",
                     {{Dword(LogLevelWarning), Dword(LogLevelDebug), {}}, {{}, Dword(2), Dword(3)}, {{}, {}, Dword(1)}},
                     {LogLevelWarning, 2048u, true},
                     3},
        SettingsCase{"MarkersAndWrongTypesFallThrough",
                     {{Dword(kAbsentMarker), Typed(REG_SZ, kText), Dword(LogLevelError)},
                      {Dword(kAbsentMarker), Dword(kAbsentMarker), Dword(kAbsentMarker)},
                      {Typed(REG_QWORD, kQword), Dword(0), Dword(1)}},
                     {LogLevelError, 0xFFFFFC00u, false},
                     3},
        SettingsCase{"OneValueFoundAboveTheOthers",
                     {{Dword(0), {}, {}}, {{}, {}, {}}, {Dword(1), {}, {}}},
                     {0, 51200u, true},
                     3}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    DWORD type;
    // Raw bytes rather than a string, so that a row can leave out the terminator or end in the
    // middle of a character.
    std::vector<BYTE> bytes;
    std::wstring expected;
};

// The buffer starts zeroed and only the text is copied, so the terminator is the pair of zero
// bytes left at the end. `C:\Logs` takes 16 bytes with it and 14 without.
std::vector<BYTE> Bytes(const std::wstring& text, bool terminated) {
    std::vector<BYTE> bytes((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

class RegistryString : public LogConfiguration, public ::testing::WithParamInterface<StringCase> {};

TEST_P(RegistryString, IsTheStoredTextWithoutTerminator) {
    const StringCase& c = GetParam();
    hives->SetMachine(kConfiguration, L"Text", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    EXPECT_EQ(qv::base::ReadRegistryString(HKEY_LOCAL_MACHINE, kConfiguration.c_str(), L"Text", KEY_WOW64_32KEY),
              c.expected);
}

// "OddByteCount" stores three bytes: one whole UTF-16 unit, 'A', and a stray byte that is dropped.
// "MultiStringIgnored" holds the same bytes as "Terminated", so only the type makes the result
// empty.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryString,
                         ::testing::Values(StringCase{"Terminated", REG_SZ, Bytes(L"C:\\Logs", true), L"C:\\Logs"},
                                           StringCase{"Unterminated", REG_SZ, Bytes(L"C:\\Logs", false), L"C:\\Logs"},
                                           StringCase{"ExpandableKeptLiteral", REG_EXPAND_SZ,
                                                      Bytes(L"%SystemDrive%\\Logs", true), L"%SystemDrive%\\Logs"},
                                           StringCase{"Empty", REG_SZ, {}, L""},
                                           StringCase{"OnlyATerminator", REG_SZ, Bytes(L"", true), L""},
                                           StringCase{"OddByteCount", REG_SZ, {'A', 0, 'B'}, L"A"},
                                           StringCase{"DwordIgnored", REG_DWORD, {1, 0, 0, 0}, L""},
                                           StringCase{"MultiStringIgnored", REG_MULTI_SZ, Bytes(L"C:\\Logs", true),
                                                      L""}),
                         [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

// A missing key, a missing value and a stored empty string all give the same empty text, so a
// caller cannot tell them apart by the result.
TEST_F(LogConfiguration, MissingKeyOrValueGivesEmptyText) {
    EXPECT_EQ(qv::base::ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", L"Text", 0), L"");
    EXPECT_EQ(qv::base::ReadRegistryString(HKEY_LOCAL_MACHINE, kConfiguration.c_str(), L"Missing", 0), L"");
}

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    // A null `value` removes the variable for the scope.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name(name) {
        wchar_t buffer[32768];
        DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
        // On success the length excludes the terminator; for a buffer too small it is the size
        // needed, which the upper bound rules out. A length of 0, as for an unset variable, leaves
        // `saved` null.
        if (length > 0 && length < 32768) saved = std::make_unique<std::wstring>(buffer, length);
        SetEnvironmentVariableW(name, value);
    }
    // Passing null deletes the variable, which brings back the state of one that was not set
    // before.
    ~ScopedVariable() { SetEnvironmentVariableW(name, saved ? saved->c_str() : nullptr); }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive this
    // object; string literals do.
    const wchar_t* name;
    std::unique_ptr<std::wstring> saved;
};

// The weaker sources stay in place as each stronger one is added, so every step shows precedence
// and not merely that a source is read.
TEST_F(LogConfiguration, MachineRootIsRootPathThenCommonAppDataThenProgramData) {
    ScopedVariable programData(L"ProgramData", L"C:\\FromEnvironment");
    EXPECT_EQ(GetLogRoot(RootMachine), L"C:\\FromEnvironment");
    hives->SetMachineString(kShellFolders, L"Common AppData", L"C:\\FromShellFolders");
    EXPECT_EQ(GetLogRoot(RootMachine), L"C:\\FromShellFolders");
    // Stored as REG_EXPAND_SZ with a trailing backslash, to show that the root is neither expanded
    // nor trimmed.
    hives->SetMachineString(kConfiguration, L"RootPath", L"%SystemDrive%\\Logs\\", REG_EXPAND_SZ);
    EXPECT_EQ(GetLogRoot(RootMachine), L"%SystemDrive%\\Logs\\");  // used as stored
    // The machine's root path is no user's.
    EXPECT_EQ(GetLogRoot(RootUser).find(L"Logs"), std::wstring::npos);
}

// The same climb as for the machine root, but the registry values go into the user's hive.
TEST_F(LogConfiguration, UserRootIsRootPathThenLocalAppDataThenLocalAppDataVariable) {
    ScopedVariable localAppData(L"LOCALAPPDATA", L"C:\\Users\\Someone\\Local");
    EXPECT_EQ(GetLogRoot(RootUser), L"C:\\Users\\Someone\\Local");
    hives->SetUserString(kShellFolders, L"Local AppData", L"C:\\FromShellFolders");
    EXPECT_EQ(GetLogRoot(RootUser), L"C:\\FromShellFolders");
    hives->SetUserString(kConfiguration, L"RootPath", L"D:\\UserLogs");
    EXPECT_EQ(GetLogRoot(RootUser), L"D:\\UserLogs");
}

// With no registry value and no variable to expand, the result is the variable's name in percent
// signs, not an empty string.
TEST_F(LogConfiguration, UndefinedProgramDataStaysLiteral) {
    ScopedVariable programData(L"ProgramData", nullptr);
    EXPECT_EQ(GetLogRoot(RootMachine), L"%ProgramData%");
}

// The user's root path, the local folder and the variable are all set first, so a fallback to any
// of them would show. Without the low folder's own value the root is empty.
TEST_F(LogConfiguration, LowIntegrityRootIsOnlyTheLowFolder) {
    ScopedVariable localAppData(L"LOCALAPPDATA", L"C:\\Users\\Someone\\Local");
    hives->SetUserString(kConfiguration, L"RootPath", L"D:\\UserLogs");
    hives->SetUserString(kShellFolders, L"Local AppData", L"C:\\FromShellFolders");
    EXPECT_EQ(GetLogRoot(RootLowIntegrity), L"");
    hives->SetUserString(kShellFolders, logging_tests::kLowAppDataValue, L"C:\\Low");
    EXPECT_EQ(GetLogRoot(RootLowIntegrity), L"C:\\Low");
}

}  // namespace
