// The line layout as a pure function: the same bytes as the logger's lines, with either rule a
// formatter may follow for a buffer too small. Portable: built for Windows and by the native
// check build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "logging/LogLine.h"
#include "logging/tests/ExampleTime.h"

using namespace QvZrbLogging;
using logging_tests::ExampleTime;

namespace {

// The Windows runtime's rule: -1 for a buffer too small, and no terminator when the text fills
// the buffer exactly. (Where the Windows runtime is not at hand, the rule is made from standard
// C's vsnprintf.)
int WindowsRule(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    const int written = _vsnprintf(buffer, size, format, args);
#else
    std::string whole(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, format, args)), '\0');
    va_end(args);
    va_start(args, format);
    std::vsnprintf(&whole[0], whole.size() + 1, format, args);
    const int written = whole.size() > size ? -1 : static_cast<int>(whole.size());
    whole.copy(buffer, std::min(whole.size(), size));
    if (whole.size() < size) buffer[whole.size()] = '\0';
#endif
    va_end(args);
    return written;
}

// Standard C's rule: as much as fits, always terminated, and the length the whole text needs.
int StandardRule(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    const int written = __mingw_vsnprintf(buffer, size, format, args);
#else
    const int written = std::vsnprintf(buffer, size, format, args);
#endif
    va_end(args);
    return written;
}

// A formatter that claims a text longer than any buffer and writes nothing at all.
int ClaimsTooMuch(char*, std::size_t size, const char*, ...) { return static_cast<int>(size) + 1000; }
int WritesNothing(char*, std::size_t, const char*, ...) { return 0; }

struct Rule {
    const char* name;
    LineFormatter formatter;
};

#ifdef _WIN32
const Rule kRules[] = {{"Windows", &WindowsRule}, {"standard C", &StandardRule}, {"runtime", &_snprintf}};
#else
const Rule kRules[] = {{"Windows", &WindowsRule}, {"standard C", &StandardRule}, {"runtime", &std::snprintf}};
#endif

TEST(LogLine, LayoutUnderEitherRule) {
    for (const Rule& rule : kRules) {
        for (const logging_tests::ExampleLine& example : logging_tests::kExampleLines) {
            EXPECT_EQ(FormatLogLine(ExampleTime(), example.processId, example.threadId, example.mark, example.prefix,
                                    example.message, rule.formatter),
                      example.line)
                << rule.name;
        }
        LogTime early;
        early.year = 7;
        early.month = 1;
        early.day = 2;
        EXPECT_EQ(FormatLogLine(early, 0, 1, "  ", "", "m", rule.formatter),
                  "0007-01-02 00:00:00.000 [0000.0001]   : m\r\n")
            << rule.name;
    }
}

TEST(LogLine, ALineThatDoesNotFitItsBufferIsDroppedUnderEitherRule) {
    // The buffer holds the prefix, the message and 64 characters; with four-digit ids the rest of
    // the line takes 40 and the mark, so a mark of 23 characters leaves just the terminator's room.
    const std::string fits(23, 'M');
    const std::string full(24, 'M');
    for (const Rule& rule : kRules) {
        const std::string line =
            FormatLogLine(ExampleTime(), 0x1f3c, 0xa44, fits.c_str(), "T: ", "message", rule.formatter);
        EXPECT_EQ(line, "2020-10-15 09:04:07.118 [1f3c.0a44] " + fits + ": T: message\r\n") << rule.name;
        EXPECT_EQ(FormatLogLine(ExampleTime(), 0x1f3c, 0xa44, full.c_str(), "T: ", "message", rule.formatter), "")
            << rule.name;
        EXPECT_EQ(FormatLogLine(ExampleTime(), 0x1f3c, 0xa44, std::string(500, 'M').c_str(), "", "", rule.formatter),
                  "")
            << rule.name;
    }
    EXPECT_EQ(FormatLogLine(ExampleTime(), 1, 2, " I", "", "m", &ClaimsTooMuch), "");
    EXPECT_EQ(FormatLogLine(ExampleTime(), 1, 2, " I", "", "m", &WritesNothing), "");
}

TEST(LogLine, TagPrefixRules) {
    struct Case {
        const char* tag;
        const char* prefix;
    } cases[] = {
        {"`anonymous-namespace'::Worker::<lambda_7f3a91>::operator ()", "::Worker::<lambda>: "},
        {"Worker::Run", "Worker::Run: "},
        {"f()", "f(): "},
        {"`anonymous-namespace'", ": "},
        {"`anonymous-namespace", "`anonymous-namespace: "},
        {"Worker::<lambda_1>::operator ()", "Worker::<lambda>: "},
        {"Worker::<lambda_1>::Run", "Worker::<lambda_1>::Run: "},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LogTagPrefix(c.tag), c.prefix) << (c.tag ? c.tag : "(null)");
}

TEST(LogLine, FormatterFitsUnderEitherRule) {
    struct Case {
        int result;
        std::size_t size;
        bool fits;
    } cases[] = {
        {-1, 10, false},  // Windows: too small
        {10, 10, false},  // Windows: filled exactly, no terminator; standard C: one short
        {11, 10, false},  // standard C: the length needed
        {9, 10, true},   {0, 10, true}, {0, 0, false}, {0, 1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatterFits(c.result, c.size), c.fits) << c.result << " in " << c.size;
}

}  // namespace
