// The native logging stand-in itself: the Windows printf rule it formats by, and the lines it
// keeps. Every native test that checks a log line relies on both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/QvZrbLog.h"
#include "tests/native/NativeLog.h"
#include "tests/native/WindowsPrintf.h"
#include "tests/support/ProcessLogLines.h"

using native_log::FormatWindows;

namespace {

// The nulls are typed because an ellipsis does not convert an argument to what the conversion
// expects: a plain 0 would be passed as an int, not as a pointer.
const char* const kNarrowNull = nullptr;
const wchar_t* const kWideNull = nullptr;

// In a wide format %s and %c take wide text, %S and %C narrow text, and a prefix of h, l or w
// decides for itself. U+00E9 comes out as the bytes C3 A9 whether it was given wide or as UTF-8.
TEST(WindowsPrintf, TextWidthFollowsTheWindowsRuleInAWideFormat) {
    EXPECT_EQ(FormatWindows(L"%s|%ls|%ws", L"w\u00E9", L"l", L"x"), "w\xC3\xA9|l|x") << "%s is wide";
    EXPECT_EQ(FormatWindows(L"%hs|%S|%hS", "n\xC3\xA9", "S", "hS"), "n\xC3\xA9|S|hS") << "%hs and %S are narrow";
    EXPECT_EQ(FormatWindows(L"%c%hc%C%lc", L'w', 'h', 'C', L'\u00E9'), "whC\xC3\xA9");
    EXPECT_EQ(FormatWindows(L"[%s][%hs]", kWideNull, kNarrowNull), "[(null)][(null)]");
}

// The unprefixed letters change sides here: %s and %c are narrow, %S and %C wide, while h, l and w
// keep their meaning.
TEST(WindowsPrintf, TextWidthFollowsTheWindowsRuleInANarrowFormat) {
    EXPECT_EQ(FormatWindows("%s|%hs|%ls|%S|%ws", "s", "hs", L"ls", L"S", L"ws"), "s|hs|ls|S|ws");
    EXPECT_EQ(FormatWindows("%c%C%lc", 'c', L'C', L'l'), "cCl");
}

TEST(WindowsPrintf, ArgumentTextFollowsTheLoggersRule) {
    // The logger's own message formatter makes the message: its rules hold here too.
    const std::string r = "\xEF\xBF\xBD";
    // The space after \xFE also ends the hex escape, which would otherwise take in the b of
    // "bytes".
    EXPECT_EQ(FormatWindows(L"%hs", "\xFF\xFE bytes"), r + r + " bytes") << "not UTF-8: one U+FFFD per sequence";
    // A surrogate pair where wchar_t has 16 bits, a single unit where it has 32; both must give
    // the same four bytes.
    EXPECT_EQ(FormatWindows(L"%s", L"\U0001F600"), "\xF0\x9F\x98\x80");
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(FormatWindows(L"%s", lone), "a" + r) << "a surrogate alone is U+FFFD";
    EXPECT_EQ(FormatWindows(L"\u00E9 %d", 1), "\xC3\xA9 1") << "the format's own text is encoded too";
    // The CR and LF become backslash sequences, so an argument cannot start a log line of its own.
    EXPECT_EQ(FormatWindows(L"json: %hs", "[1]\r\nforged"), "json: [1]\\r\\nforged") << "controls escaped";
}

TEST(WindowsPrintf, NumbersFlagsWidthsAndPrecisions) {
    struct Case {
        std::string formatted;
        const char* expected;
    };
    // The short sizes keep only the low bits: 65537 is 65536 + 1, 257 is 256 + 1 and 65538 is
    // 65536 + 2, giving 1, 1 and 2. The double nearest to 1.005 lies just below it, so two
    // decimals give 1.00. A '*' takes its number ahead of the value: 4, 1 prints 1 in four
    // columns. An unknown conversion and a lone % stay as written.
    const Case cases[] = {
        {FormatWindows(L"%d %i %u", -5, 7, 4000000000u), "-5 7 4000000000"},
        {FormatWindows(L"%x %X %#x %o", 0xbeefu, 0xbeefu, 255u, 8u), "beef BEEF 0xff 10"},
        {FormatWindows(L"[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42), "[   42][42   ][00042][+42][ 42]"},
        {FormatWindows(L"[%*d][%-*d][%.*d]", 4, 1, 3, 2, 3, 5), "[   1][2  ][005]"},
        {FormatWindows(L"%hd %hhd %hu", 65537, 257, 65535 + 3), "1 1 2"},
        {FormatWindows(L"%ld %lu", -2L, 3UL), "-2 3"},
        {FormatWindows(L"%lld %I64d %I64x", -9000000000LL, 9000000000LL, 0x1234567890ULL),
         "-9000000000 9000000000 1234567890"},
        {FormatWindows(L"%I32d %Id %zu", -1, static_cast<std::ptrdiff_t>(-2), static_cast<std::size_t>(3)), "-1 -2 3"},
        {FormatWindows(L"%.2f %e %g", 1.005, 1500.0, 0.5), "1.00 1.500000e+03 0.5"},
        {FormatWindows(L"[%5s][%-4hs][%.2s][%.1hs]", L"ab", "cd", L"xyz", "uvw"), "[   ab][cd  ][xy][u]"},
        {FormatWindows(L"100%% |"), "100% |"},
        {FormatWindows(L"%p", reinterpret_cast<void*>(0xABCDu)), sizeof(void*) == 4 ? "0000ABCD" : "000000000000ABCD"},
        {FormatWindows(L"left %q right %"), "left %q right %"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.formatted, c.expected);
}

TEST(NativeLog, KeepsMarkTagAndMessage) {
    // The list belongs to the whole process, so lines from earlier tests have to go first.
    testing_support::ClearProcessLog();
    QvZrbLogTagW(QvZrbLogging::LogLevelError, "lm::KPAPIClient::parseSettings", L"Unexpected json: %hs", "[1]");
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "", L"no tag %d", 5);
    QvZrbLogTagA(QvZrbLogging::LogLevelWarning, nullptr, "narrow %s", "text");
    // Level 0 is within the threshold and therefore kept, with the blank mark of a level that has
    // no name.
    QvZrbLogW(0, L"level %s", L"zero");
    QvZrbLogA(7, "dropped: above the captured level");
    QvZrbLogTagW(QvZrbLogging::LogLevelVerbose, "t", L"kept");
    // Compared as a whole, so the order and the number of lines count too, and the level 7 call
    // must leave no trace.
    const std::vector<std::string> expected = {
        "*E: lm::KPAPIClient::parseSettings: Unexpected json: [1]",
        " D: no tag 5",
        ".W: narrow text",
        "  : level zero",
        " V: t: kept",
    };
    EXPECT_EQ(testing_support::ProcessLogMessages(), expected);
    EXPECT_TRUE(QvZrbLogIsEnabled(6));
    EXPECT_FALSE(QvZrbLogIsEnabled(7));
    testing_support::ClearProcessLog();
    EXPECT_TRUE(testing_support::ProcessLogMessages().empty());
}

}  // namespace
