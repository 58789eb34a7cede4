// What the message path makes of a message's text: the runtime's formatting of every number and
// flag, narrow and wide arguments as the UTF-8 they are, and the control characters of argument
// text as escapes, so that no argument can split a line.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/LogLevels.h"
#include "logging/tests/CapturingLogger.h"
#include "logging/tests/IllFormedUtf8Cases.h"

using testing_support::CapturedLog;
using testing_support::CapturingLogger;
using namespace QvZrbLogging;

namespace {

// U+FFFD in UTF-8, expected wherever the input is not well formed.
const std::string kReplacement = "\xEF\xBF\xBD";
// Split in two because a hex escape takes in as many hex digits as follow: in one piece, \xBC and
// the c of "cher" would be read as a single escape.
const std::string kBuecher = std::string("b\xC3\xBC") + "cher";

// W and A send a format and its arguments through LogVW and LogVA and return the text of the line
// that results. Whatever goes wrong on the way comes back as text in angle brackets, so a plain
// comparison fails and shows the reason.
class MessageText : public ::testing::Test {
protected:
    void SetUp() override { logger.OpenW(nullptr, L"Product", L"component", LogLevelInfo, 0); }

    // The message of the one line a call writes: after "<mark>: T: ", without the CR LF.
    std::string Last() {
        std::vector<std::string> lines = log.Lines();
        // Exactly one new line is accepted: with seen at 2 and four lines captured, the result is
        // "<2 lines>". seen is left as it was in that case, so the surplus shows in the next call
        // too.
        if (lines.size() != seen + 1) return "<" + std::to_string(lines.size() - seen) + " lines>";
        seen = lines.size();
        const std::string& line = lines.back();
        const std::size_t at = line.find("] ");
        // The length is tested before the ending is compared, so line.size() - 2 cannot wrap
        // around for a very short line.
        if (at == std::string::npos || line.size() < at + 8 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            return "<malformed line " + line + ">";
        }
        // Drops "] " in front and CR LF behind, four characters in all. A line ending in "]  I: T:
        // ab" and CR LF gives " I: T: ab"; the second space stays for Body to match.
        return line.substr(at + 2, line.size() - at - 4);
    }
    // The arguments travel as a va_list and nothing converts them to what the format asks for:
    // each must already have the type its conversion reads, after the usual promotions.
    std::string W(const wchar_t* format, ...) {
        va_list args;
        va_start(args, format);
        logger.LogVW(LogLevelInfo, "T", format, args);
        va_end(args);
        return Body(Last());
    }
    std::string A(const char* format, ...) {
        va_list args;
        va_start(args, format);
        logger.LogVA(LogLevelInfo, "T", format, args);
        va_end(args);
        return Body(Last());
    }
    // Strips the level and tag that W and A fix for their calls. A failure line begins with "*E:"
    // instead, so it comes back whole in angle brackets and cannot pass for a message.
    static std::string Body(const std::string& text) {
        return text.compare(0, 7, " I: T: ") == 0 ? text.substr(7) : "<" + text + ">";
    }

    // Must stay declared before logger, which is built on it: members are destroyed in reverse
    // order, so the log outlives the logger.
    CapturedLog log;
    CapturingLogger logger{log};
    std::size_t seen = 2;  // the empty line and the started marker
};

// Characters from 0x80 up become '?', so RuntimeW gives a usable expectation for ASCII output
// only. Tests with other characters spell out the UTF-8 bytes.
std::string Ascii(const wchar_t* text) {
    std::string result;
    for (; *text; ++text) result += *text < 0x80 ? static_cast<char>(*text) : '?';
    return result;
}

// The runtime's own text for a whole format: what the message path must match for ASCII text.
template <typename... Args>
std::string RuntimeW(const wchar_t* format, Args... args) {
    wchar_t buffer[512];
    // _snwprintf returns a negative number on truncation and writes no terminator then, nor for a
    // text of exactly 511 characters. The next line ends the buffer in both cases, at index 511,
    // the last of its 512 places.
    const int written = _snwprintf(buffer, 511, format, args...);
    buffer[written >= 0 ? written : 511] = L'\0';
    return Ascii(buffer);
}

template <typename... Args>
std::string RuntimeA(const char* format, Args... args) {
    char buffer[512];
    const int written = _snprintf(buffer, 511, format, args...);
    buffer[written >= 0 ? written : 511] = '\0';
    return buffer;
}

// The argument list is expanded twice, once for the logger and once for the runtime, so an
// argument with a side effect would give the two different values.
#define EXPECT_AS_RUNTIME_W(...) EXPECT_EQ(W(__VA_ARGS__), RuntimeW(__VA_ARGS__))
#define EXPECT_AS_RUNTIME_A(...) EXPECT_EQ(A(__VA_ARGS__), RuntimeA(__VA_ARGS__))

TEST_F(MessageText, NumbersPointersAndFlagsAreTheRuntimesOwn) {
    const long long big = -1234567890123LL;
    const unsigned long long ubig = 0xFEDCBA9876543210ULL;
    const std::size_t size = 4096;
    const std::ptrdiff_t difference = -17;
    EXPECT_AS_RUNTIME_W(L"%d|%i|%u|%x|%X|%o", -42, 42, 4000000000u, 0xbeefu, 0xbeefu, 8u);
    // Flags that interact: a precision switches off zero padding, so %08.3d shows 7 as 007 behind
    // five spaces, while %-+8.3d gives +007 and four spaces.
    EXPECT_AS_RUNTIME_W(L"%05d|%-5d|%+d|% d|%#x|%#o|%-+8.3d|%08.3d", 42, 42, 42, 42, 255u, 8u, 7, 7);
    // A star takes an int from the arguments ahead of the value: 8, 5, 4 shows 4 as 00004 behind
    // three spaces. The last width, -6, means left alignment in six places.
    EXPECT_AS_RUNTIME_W(L"%*d|%-*d|%.*d|%*.*d|%*d", 6, 1, 6, 2, 4, 3, 8, 5, 4, -6, 5);
    EXPECT_AS_RUNTIME_W(L"%I64d|%lld|%I64x|%llu|%jd", big, big, ubig, ubig, big);
    EXPECT_AS_RUNTIME_W(L"%zu|%Iu|%zd|%Id|%td|%I32d", size, size, difference, difference, difference, -9);
    // The length decides how much of the promoted int counts: 70000 as a short is 70000 - 65536 =
    // 4464.
    EXPECT_AS_RUNTIME_W(L"%hd|%hu|%hhd|%ld|%lu|%lx", 70000, 70000, 300, -5L, 5UL, 0xabcUL);
    // The look of %p is up to the implementation, so it can be compared with the runtime but not
    // written out here.
    EXPECT_AS_RUNTIME_W(L"%p|%p", reinterpret_cast<void*>(0x12ab), static_cast<void*>(nullptr));
    EXPECT_AS_RUNTIME_W(L"%f|%.2f|%10.3e|%g|%G|%E|%-12.4g|%+.0f", 3.14159, 2.5, 12345.678, 0.0001, 1e20, 1.5, 2.0 / 3,
                        0.5);
    EXPECT_AS_RUNTIME_W(L"%%|100%%|%d%%", 7);
    EXPECT_AS_RUNTIME_A("%d|%05u|%I64d|%zu|%p|%.3f|%%|%*d", -1, 7u, big, size, reinterpret_cast<void*>(0x10), 1.0, 4,
                        3);
}

TEST_F(MessageText, AsciiStringsAndCharactersKeepTheRuntimesLayout) {
    // Zero padding of a string is undefined in standard C; the runtime's own result is the
    // measure.
    EXPECT_AS_RUNTIME_W(L"[%s][%5s][%-5s][%.2s][%5.1s][%05s][%-05s][%.0s]", L"ab", L"ab", L"ab", L"abcdef", L"abc",
                        L"ab", L"ab", L"ab");
    // A negative precision counts as none given, so the final -1 shows the whole string.
    EXPECT_AS_RUNTIME_W(L"[%*s][%-*s][%.*s][%*.*s][%.*s]", 5, L"ab", 5, L"ab", 3, L"abcdef", 6, 2, L"abcdef", -1,
                        L"whole");
    // In a wide format %hs, %S and %hS take narrow strings, while %ls and %ws take wide ones. In
    // the narrow format further down, %S takes a wide string.
    EXPECT_AS_RUNTIME_W(L"[%hs][%6hs][%-6hs][%.3hs][%S][%ls][%ws][%hS]", "nar", "nar", "nar", "narrow", "nar", L"w",
                        L"w", "n");
    EXPECT_AS_RUNTIME_W(L"[%c][%5c][%-3c][%C][%hc][%lc][%wc][%03c]", L'a', L'b', L'c', 'd', 'e', L'f', L'g', L'h');
    EXPECT_AS_RUNTIME_W(L"[%.*c][%*.*c][%-*c][%.2c]", 3, L'a', 4, 2, L'b', 3, L'c', L'd');
    // Width and precision apply to null strings as well, and the expected text is whatever the
    // runtime puts in their place. The casts give each argument the pointer type its conversion
    // reads.
    EXPECT_AS_RUNTIME_W(L"[%s][%10s][%.3s][%hs][%-8hs][%*.*s]", static_cast<wchar_t*>(nullptr),
                        static_cast<wchar_t*>(nullptr), static_cast<wchar_t*>(nullptr), static_cast<char*>(nullptr),
                        static_cast<char*>(nullptr), 9, 2, static_cast<wchar_t*>(nullptr));
    EXPECT_AS_RUNTIME_A("[%s][%5s][%-5s][%.2s][%ls][%S][%hs][%5.2ls][%s][%.2ls]", "ab", "ab", "ab", "abc", L"w", L"w",
                        "n", L"wide", static_cast<char*>(nullptr), static_cast<wchar_t*>(nullptr));
    EXPECT_AS_RUNTIME_A("[%c][%-4c][%C][%lc][%hc][%4c]", 'a', 'b', L'c', L'd', 'e', 'f');
}

TEST_F(MessageText, NarrowAndWideArgumentsAppearAsTheUtf8TheyAre) {
    const std::string domains = "[\"" + kBuecher + ".example\"]";
    EXPECT_EQ(W(L"list: %hs", domains.c_str()), "list: " + domains);
    EXPECT_EQ(W(L"%S|%hs", "\xC3\xA9", "\xE2\x82\xAC"), "\xC3\xA9|\xE2\x82\xAC");
    EXPECT_EQ(A("%ls|%S|%s", L"b\u00fccher", L"\u20ac", "\xC3\xA9"), kBuecher + "|\xE2\x82\xAC|\xC3\xA9");
    // Where wchar_t has 16 bits, the wide emoji is a surrogate pair. It must come out as one
    // sequence of four bytes, the same as the narrow argument, and not as two sequences of three.
    EXPECT_EQ(W(L"%s|%hs", L"\U0001F600", "\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80|\xF0\x9F\x98\x80");
    EXPECT_EQ(W(L"%c%lc|%hc", L'\u00fc', L'\u20ac', 'x'), "\xC3\xBC\xE2\x82\xAC|x");
    EXPECT_EQ(A("%lc%C", L'\u00fc', L'\u20ac'), "\xC3\xBC\xE2\x82\xAC");
    // The format's own text, wide or narrow, is written as it stands.
    EXPECT_EQ(W(L"caf\u00e9 %d", 1), "caf\xC3\xA9 1");
    EXPECT_EQ(A("caf\xC3\xA9 %d", 1), "caf\xC3\xA9 1");
}

TEST_F(MessageText, WidthCountsCodePointsAndPrecisionTheArgumentsUnits) {
    // "b\xC3\xBC" is three bytes but two code points, so a width of 6 adds four spaces; counting
    // bytes would add three.
    EXPECT_EQ(W(L"[%-6hs][%6hs][%06hs]", "b\xC3\xBC", "b\xC3\xBC", "\xC3\xBC"),
              "[b\xC3\xBC    ][    b\xC3\xBC][00000\xC3\xBC]");
    EXPECT_EQ(A("[%-4ls][%*ls][%3lc]", L"\u20ac", 3, L"\u00fc", L'\u00fc'),
              "[\xE2\x82\xAC   ][  \xC3\xBC][  \xC3\xBC]");
    // Precision counts bytes of a narrow argument: a sequence it cuts is one U+FFFD.
    EXPECT_EQ(W(L"[%.2hs][%.3hs][%.1s]", "b\xC3\xBCx", "b\xC3\xBCx", L"\u00fcx"),
              "[b" + kReplacement + "][b\xC3\xBC][\xC3\xBC]");
    // Escapes count as what they show.
    EXPECT_EQ(W(L"[%-5hs][%4hc]", "\n", '\r'), "[\\n   ][  \\r]");
}

TEST_F(MessageText, ControlCharactersOfArgumentsAreEscaped) {
    struct Case {
        const char* argument;
        const char* shown;
    } cases[] = {
        {"{\"a\":1}", "{\"a\":1}"},
        {"[1,\r\n2]\r\n", "[1,\\r\\n2]\\r\\n"},
        {"\t{}\x01\x1b[31m\x7f", "\\t{}\\u0001\\u001b[31m\\u007f"},
        {"\xC2\x85|\xC2\x9F|\xC2\xA0", "\\u0085|\\u009f|\xC2\xA0"},  // C1 controls; no-break space stays
        {"back\\slash \\n", "back\\slash \\n"},                      // no control character: as it is
    };
    // Both format widths run over the same narrow text, since %hs in a wide format and %s in a
    // narrow one must escape alike.
    for (const Case& c : cases) {
        EXPECT_EQ(W(L"Unexpected json: %hs", c.argument), std::string("Unexpected json: ") + c.shown) << c.argument;
        EXPECT_EQ(A("Unexpected json: %s", c.argument), std::string("Unexpected json: ") + c.shown) << c.argument;
    }
    // The second argument is an empty string, because its first character is the terminator:
    // nothing follows the bar. A NUL can be shown only as a character argument, as in the %hc
    // below.
    EXPECT_EQ(W(L"%s|%ls", L"a\r\nb\u0085", L"\u0000"), "a\\r\\nb\\u0085|");
    EXPECT_EQ(A("%ls", L"x\ny"), "x\\ny");
    EXPECT_EQ(W(L"[%c][%hc][%C]", L'\n', '\0', '\x1f'), "[\\n][\\u0000][\\u001f]");
    EXPECT_EQ(A("[%c][%lc]", '\r', L'\u009b'), "[\\r][\\u009b]");
}

TEST_F(MessageText, ArgumentsCannotForgeALine) {
    const char* forged = "[1]\r\n2020-10-15 09:04:07.118 [1f3c.0a44]  I: KIV2DNS::KIV2DNS: forged";
    logger.LogW(LogLevelError, L"Unexpected json: %hs", forged);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), seen + 1);
    // The line count alone would not reveal a break inside the captured text, so the first LF must
    // also be its last character.
    EXPECT_EQ(lines.back().find('\n'), lines.back().size() - 1);
    EXPECT_NE(lines.back().find(
                  "Unexpected json: [1]\\r\\n2020-10-15 09:04:07.118 [1f3c.0a44]  I: KIV2DNS::KIV2DNS: forged\r\n"),
              std::string::npos);
}

// Last still has to find a single new line here, so these cases also need CapturedLog to count a
// message with a break inside as one line.
TEST_F(MessageText, TheFormatsOwnLineBreaksStay) {
    // A caller's own text is trusted, even where it holds a line break.
    EXPECT_EQ(W(L"QVKP_ExecuteCommand (set setting cb) FAILED: %d\n", 5),
              "QVKP_ExecuteCommand (set setting cb) FAILED: 5\n");
    EXPECT_EQ(A("two\r\nparts %s", "x"), "two\r\nparts x");
}

TEST_F(MessageText, IllFormedUtf8GivesOneReplacementPerSequence) {
    const std::string r = kReplacement;
    for (const logging_tests::Utf8Case& c : logging_tests::IllFormedUtf8Cases()) {
        EXPECT_EQ(W(L"%hs", c.text.c_str()), c.shown) << c.text;
        EXPECT_EQ(A("%s", c.text.c_str()), c.shown) << c.text;
    }
    // A high surrogate without its partner and a low one on its own are each replaced, and the x
    // beside them survives. The pair DBFF DFFF is valid: U+10FFFF, the highest code point.
    EXPECT_EQ(W(L"%s|%s|%s", L"\xD800x", L"x\xDC00", L"\xDBFF\xDFFF"), r + "x|x" + r + "|\xF4\x8F\xBF\xBF");
    EXPECT_EQ(A("%lc", L'\xD800'), r);
}

TEST_F(MessageText, CountConversionWritesNothing) {
    int count = -1;
    short shortCount = -1;
    // Each %n must still use up its pointer argument, or %d would print part of an address instead
    // of 5. The counters start at -1, a value no character count could leave behind.
    EXPECT_EQ(W(L"ab%n|%hn|%d", &count, &shortCount, 5), "ab||5");
    EXPECT_EQ(A("ab%n|%d", &count, 6), "ab|6");
    EXPECT_EQ(count, -1);
    EXPECT_EQ(shortCount, -1);
}

TEST_F(MessageText, AnUnknownConversionEndsTheReadingOfArguments) {
    // Whatever follows would be read from the wrong place: the rest is written as it stands.
    EXPECT_EQ(W(L"a %d %Z %s %d", 1, 2, 3), "a 1 %Z %s %d");
    EXPECT_EQ(A("a %d %Ld %s", 1, 2), "a 1 %Ld %s");
    EXPECT_EQ(W(L"%hp %d", 1), "%hp %d");
    EXPECT_EQ(W(L"%5%%d", 1), "%5%%d");
    EXPECT_EQ(A("ends in %", 1), "ends in %");
    EXPECT_EQ(W(L"%ll", 1), "%ll");
    // The low byte of U+0164 is 0x64, the letter d: a reader that cut the character down to a byte
    // would take this for %d and print 1.
    EXPECT_EQ(W(L"%\u0164 %d", 1), "%\xC5\xA4 %d");  // not ASCII: no conversion
}

// Bytes that end right before an inaccessible page.
class EdgeOfMemory {
public:
    // Takes two pages, bars access to the second and copies the bytes to the very end of the
    // first. With pages of 4096 bytes, three bytes start at offset 4093, and reading a fourth
    // faults. size must not exceed one page.
    explicit EdgeOfMemory(const void* bytes, std::size_t size) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        pages =
            static_cast<char*>(VirtualAlloc(nullptr, 2 * system.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (pages == nullptr || !VirtualProtect(pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &old)) {
            throw std::runtime_error("no guarded page");
        }
        at = pages + system.dwPageSize - size;
        std::memcpy(at, bytes, size);
    }
    // MEM_RELEASE wants the base address and a size of 0; it gives back both pages, the barred one
    // included.
    ~EdgeOfMemory() { VirtualFree(pages, 0, MEM_RELEASE); }
    // A copy would release the same pages a second time.
    EdgeOfMemory(const EdgeOfMemory&) = delete;
    EdgeOfMemory& operator=(const EdgeOfMemory&) = delete;

    template <typename T>
    const T* As() const {
        return reinterpret_cast<const T*>(at);
    }

private:
    char* pages = nullptr;
    char* at = nullptr;
};

TEST_F(MessageText, PrecisionLimitsTheRead) {
    // Without a terminator: a precision that stops short of the inaccessible page reads no further.
    const EdgeOfMemory narrow("abc", 3);
    // The size leaves out the literal's terminator, so the inaccessible page follows the second
    // character directly.
    const EdgeOfMemory wide(L"de", 2 * sizeof(wchar_t));
    // Looking for a terminator before checking the precision would touch the barred page and crash
    // the test instead of failing a comparison.
    EXPECT_EQ(W(L"%.3hs|%.*hs|%.2s", narrow.As<char>(), 2, narrow.As<char>(), wide.As<wchar_t>()), "abc|ab|de");
    EXPECT_EQ(A("%.3s|%.2ls", narrow.As<char>(), wide.As<wchar_t>()), "abc|de");
}

struct LimitCase {
    const char* label;
    std::string argument;
    bool wideFormat;
    std::size_t shownBytes;  // 0: too large
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitCase. It prints the label in place of the object's raw bytes.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.label; }

class MessageTextLimits : public MessageText, public ::testing::WithParamInterface<LimitCase> {};

// The limit of 65,535 characters holds for the message as written: escapes count as what they
// show, a supplementary character as two UTF-16 units of a wide format and four bytes of a narrow one.
TEST_P(MessageTextLimits, ApplyToTheMessageAsWritten) {
    const LimitCase& c = GetParam();
    std::string body = c.wideFormat ? W(L"%hs", c.argument.c_str()) : A("%s", c.argument.c_str());
    if (c.shownBytes != 0) {
        // Sizes are compared, not texts, so a failure does not print tens of thousands of
        // characters.
        EXPECT_EQ(body.size(), c.shownBytes) << c.label;
    } else {
        EXPECT_EQ(body, c.wideFormat ? "<*E: QV_ZRB_LOG failure: too large message. Format: %hs>"
                                     : "<*E: QV_ZRB_LOG failure: too large message. Format: %s>")
            << c.label;
    }
}

// times counts units, not bytes: a four-byte emoji repeated 32767 times is 131068 bytes.
std::string Repeat(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// The cases sit on either side of 65535. An escaped LF counts 2: 32767 * 2 + 1 = 65535 fits, 32768
// * 2 = 65536 does not. An escaped ESC counts 6: 10922 * 6 + 3 = 65535. A euro sign is one unit in
// a wide format, so 65535 of them fit and fill 196605 bytes; in a narrow one it counts 3, and
// 21846 * 3 = 65538 is too much.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, MessageTextLimits,
    ::testing::Values(LimitCase{"32767 escaped LFs and a letter", Repeat("\n", 32767) + "x", true, 65535},
                      LimitCase{"32768 escaped LFs", Repeat("\n", 32768), true, 0},
                      LimitCase{"10922 escaped ESCs and three letters", Repeat("\x1b", 10922) + "abc", false, 65535},
                      LimitCase{"10922 escaped ESCs and four letters", Repeat("\x1b", 10922) + "abcd", false, 0},
                      LimitCase{"32767 emoji and a letter, wide", Repeat("\xF0\x9F\x98\x80", 32767) + "x", true,
                                131069},
                      LimitCase{"32768 emoji, wide", Repeat("\xF0\x9F\x98\x80", 32768), true, 0},
                      LimitCase{"65535 euro signs, wide", Repeat("\xE2\x82\xAC", 65535), true, 196605},
                      LimitCase{"21845 euro signs, narrow", Repeat("\xE2\x82\xAC", 21845), false, 65535},
                      LimitCase{"21846 euro signs, narrow", Repeat("\xE2\x82\xAC", 21846), false, 0},
                      LimitCase{"ten million letters", std::string(10000000, 'x'), true, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) {
        std::string name;
        // GoogleTest allows only letters, digits and underscores in a test name and wants each
        // name once, so labels must still differ after this replacement. The cast keeps a negative
        // char out of isalnum, where it is undefined.
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// 70000 letters exceed the limit, so the failure line quotes the format instead. Last is used
// without Body because that line does not begin with the level and tag.
TEST_F(MessageText, TooLargeLineShowsAWideFormatAsUtf8) {
    const std::string text(70000, 'x');
    logger.LogW(LogLevelInfo, L"caf\u00e9 \u20ac %hs", text.c_str());
    EXPECT_EQ(Last(), "*E: QV_ZRB_LOG failure: too large message. Format: caf\xC3\xA9 \xE2\x82\xAC %hs");
    // The failure line escapes the format's CR LF, although a message that fits keeps the line
    // breaks of its format.
    logger.LogA(LogLevelInfo, "line\r\n%s", text.c_str());
    EXPECT_EQ(Last(), "*E: QV_ZRB_LOG failure: too large message. Format: line\\r\\n%s");
}

}  // namespace
