// The one registry text read: sizes, terminators, types and the codes of what is missing.
#include "base/RegistryText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ScratchKey.h"
#include "tests/support/UniqueName.h"

using namespace std::string_literals;

namespace {

using qv::base::ReadRegistryTextUnits;
using qv::base::RegistryTextTypes;
using testing_support::ScratchKey;

constexpr RegistryTextTypes kStrings = RegistryTextTypes::Strings;
constexpr RegistryTextTypes kWithMulti = RegistryTextTypes::StringsAndMultiStrings;

// Gives each test a key object of its own to store raw bytes in, so that the test decides the type
// and the exact size that the read meets.
class RegistryTextTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a key that could not be made.
    void SetUp() override { ASSERT_TRUE(scratch.Valid()); }

    // Passes the exact byte count and adds no terminator: a row that wants one spells it in its
    // bytes.
    LONG Store(const std::wstring& name, DWORD type, const std::string& bytes) {
        return scratch.Set(L"", name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    ScratchKey scratch{HKEY_CURRENT_USER, L"Software", 0, testing_support::UniqueName(L"QvBaseTest")};
};

// UTF-16LE bytes of ASCII text.
std::string Units(const std::string& ascii) {
    std::string bytes;
    // The braces build a string of two chars, the letter and a zero high byte: "ab" becomes the
    // bytes 61 00 62 00. A NUL in the input becomes a whole two-byte terminator.
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// One stored value, the types the read may accept, and what it must answer. Refused rows expect
// empty units, since a failing read leaves nothing behind.
struct ReadCase {
    const char* label;
    DWORD type;
    std::string bytes;  // as stored
    RegistryTextTypes accepted;
    LONG status;
    std::wstring units;
};

TEST_F(RegistryTextTest, ReadsEveryStoredUnitOfAnAcceptedType) {
    // The odd row stores five bytes, and 5 / 2 keeps two units. The row of one byte keeps 1 / 2 =
    // 0 units and still succeeds, because a short value is no error.
    const ReadCase cases[] = {
        {"terminated string", REG_SZ, Units("abc\0"s), kStrings, ERROR_SUCCESS, L"abc\0"s},
        {"string without terminator", REG_SZ, Units("ab"), kStrings, ERROR_SUCCESS, L"ab"},
        {"odd size: last byte dropped", REG_SZ, Units("ab") + "c", kStrings, ERROR_SUCCESS, L"ab"},
        {"one byte only", REG_SZ, "x", kStrings, ERROR_SUCCESS, L""},
        {"empty value", REG_SZ, "", kStrings, ERROR_SUCCESS, L""},
        {"expandable, not expanded", REG_EXPAND_SZ, Units("%TEMP%\0"s), kStrings, ERROR_SUCCESS, L"%TEMP%\0"s},
        {"multi-string refused", REG_MULTI_SZ, Units("a\0b\0\0"s), kStrings, ERROR_UNSUPPORTED_TYPE, L""},
        {"multi-string taken", REG_MULTI_SZ, Units("a\0b\0\0"s), kWithMulti, ERROR_SUCCESS, L"a\0b\0\0"s},
        {"number refused", REG_DWORD, "\1\0\0\0"s, kWithMulti, ERROR_UNSUPPORTED_TYPE, L""},
        {"bytes refused", REG_BINARY, Units("ab"), kWithMulti, ERROR_UNSUPPORTED_TYPE, L""},
        {"no type refused", REG_NONE, Units("ab"), kWithMulti, ERROR_UNSUPPORTED_TYPE, L""},
    };
    for (const ReadCase& c : cases) {
        ASSERT_EQ(Store(L"v", c.type, c.bytes), ERROR_SUCCESS) << c.label;
        // Wine's RegSetValueExW terminates a string stored without a NUL, so that row's bytes never
        // reach the registry there; no seam sits below the read to hand it the bytes instead.
        std::vector<std::uint8_t> stored;
        DWORD storedType = 0;
        ASSERT_TRUE(scratch.Get(L"", L"v", &storedType, &stored)) << c.label;
        // A row is judged only when the key holds exactly its bytes; otherwise the expected units
        // would belong to a value that was not stored.
        if (std::string(stored.begin(), stored.end()) != c.bytes) {
            std::printf("not shown on this platform (the system stored other bytes): %s\n", c.label);
            continue;
        }
        // Both variables start with content that no row expects, so a read that forgets to clear
        // the units or to tell the type is noticed.
        std::wstring units = L"stale";
        DWORD type = 0xFFFF;
        EXPECT_EQ(ReadRegistryTextUnits(scratch.Handle(), L"v", c.accepted, units, &type), c.status) << c.label;
        EXPECT_EQ(units, c.units) << c.label;
        EXPECT_EQ(type, c.type) << c.label << ": the type is told whenever the value exists";
    }
}

TEST_F(RegistryTextTest, MissingKeyOrValueAnswersTheSystemsCode) {
    ASSERT_EQ(Store(L"present", REG_SZ, Units("x\0"s)), ERROR_SUCCESS);
    // The row for the missing key asks for a name that exists one level up, so only the key can be
    // what is missing.
    const std::wstring missingKey = scratch.Path() + L"\\absent";
    const struct {
        const char* label;
        const wchar_t* path;
        const wchar_t* name;
        LONG status;
    } cases[] = {
        {"missing value", scratch.Path().c_str(), L"absent", ERROR_FILE_NOT_FOUND},
        {"missing key", missingKey.c_str(), L"present", ERROR_FILE_NOT_FOUND},
        {"present", scratch.Path().c_str(), L"present", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        std::wstring units = L"stale";
        DWORD type = 0xFFFF;
        // This overload opens the key itself, with no extra access. A failed open and a failed
        // first query both return before the type is written, which the 0xFFFF check below relies
        // on.
        EXPECT_EQ(ReadRegistryTextUnits(HKEY_CURRENT_USER, c.path, c.name, 0, kStrings, units, &type), c.status)
            << c.label;
        if (c.status != ERROR_SUCCESS) {
            EXPECT_EQ(units, L"") << c.label;
            EXPECT_EQ(type, 0xFFFFu) << c.label << ": nothing to tell without a value";
        }
    }
    std::wstring units;
    // The same answer from the overload for an open key, called without a type pointer.
    EXPECT_EQ(ReadRegistryTextUnits(scratch.Handle(), L"absent", kStrings, units), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTextTest, ReadsAValueLongerThanAnyFirstBuffer) {
    // With its terminator the text takes 80002 bytes, far more than the first buffer's (260 + 1) *
    // 2 = 522, so the units come from the second read.
    const std::wstring text(40000, L'q');
    ASSERT_EQ(scratch.SetText(L"", L"long", REG_SZ, text + L'\0'), ERROR_SUCCESS);
    std::wstring units;
    ASSERT_EQ(ReadRegistryTextUnits(scratch.Handle(), L"long", kStrings, units), ERROR_SUCCESS);
    EXPECT_EQ(units, text + L'\0');
}

// The first query reads a value up to the first buffer's size alone; one byte more and the read
// goes on at the size that query found. Each side of that edge, and an odd size on each, is read
// whole, with its type told.
TEST_F(RegistryTextTest, ReadsEverySizeAroundTheFirstBuffer) {
    constexpr std::size_t first = qv::base::kRegistryTextFirstReadBytes;
    // With a first buffer of 522 bytes, the sizes 520 to 522 are answered by the first query,
    // while 523, 524, 525 and 1044 go on to the second read. For 523 that read allocates 523 / 2 +
    // 1 = 262 units, or 524 bytes; without the extra unit the last byte would not fit.
    const std::size_t sizes[] = {first - 2, first - 1, first, first + 1, first + 2, first + 3, 2 * first};
    for (const std::size_t size : sizes) {
        std::string bytes;
        // Even offsets hold letters that run from a to z and start over, odd offsets their zero
        // high bytes, so lost or shifted units show in the comparison.
        for (std::size_t at = 0; at < size; ++at) bytes += static_cast<char>(at % 2 ? '\0' : 'a' + at / 2 % 26);
        // For 522 and 523 alike this is offset 520, the low byte of unit 260; its high byte is
        // zero already. The odd byte behind it stays a letter and must be dropped.
        bytes[size - 2 - size % 2] = '\0';  // the last whole unit is a terminator, as the system stores one
        // The refused type runs through the same sizes because the type is checked in two places:
        // after the first query, and again before a longer value is read.
        for (const DWORD type : {REG_SZ, REG_BINARY}) {
            ASSERT_EQ(Store(L"edge", type, bytes), ERROR_SUCCESS) << size;
            std::vector<std::uint8_t> stored;
            ASSERT_TRUE(scratch.Get(L"", L"edge", nullptr, &stored)) << size;
            if (std::string(stored.begin(), stored.end()) != bytes) {
                std::printf("not shown on this platform (the system stored other bytes): %u bytes\n",
                            static_cast<unsigned>(size));
                continue;
            }
            std::wstring units = L"stale";
            DWORD told = 0xFFFF;
            const LONG status = ReadRegistryTextUnits(scratch.Handle(), L"edge", kStrings, units, &told);
            EXPECT_EQ(told, type) << size;
            if (type == REG_SZ) {
                EXPECT_EQ(status, ERROR_SUCCESS) << size;
                // Fatal, because the comparison below takes its length from `units` and must not
                // run past `bytes`.
                ASSERT_EQ(units.size(), size / 2) << size;
                EXPECT_EQ(std::memcmp(units.data(), bytes.data(), units.size() * 2), 0) << size;
            } else {
                EXPECT_EQ(status, ERROR_UNSUPPORTED_TYPE) << size;
                EXPECT_EQ(units, L"") << size;
            }
        }
    }
}

// Needs no fixture, as both functions work on the text alone.
TEST(RegistryTextUnits, WithoutTerminatorTakesOneNulUpToFirstNulTakesTheFirstString) {
    // Two NULs at the end tell the functions apart: the first takes off one of them, the second
    // cuts before both. A leading NUL is no terminator to the first function, but leaves nothing
    // for the second.
    const struct {
        std::wstring units;
        std::wstring withoutTerminator;
        std::wstring upToFirstNul;
    } cases[] = {
        {L"", L"", L""},
        {L"abc", L"abc", L"abc"},
        {L"abc\0"s, L"abc", L"abc"},
        {L"ab\0\0"s, L"ab\0"s, L"ab"},
        {L"a\0b\0\0"s, L"a\0b\0"s, L"a"},
        {L"\0b"s, L"\0b"s, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::base::WithoutTerminator(c.units), c.withoutTerminator) << c.units.size();
        EXPECT_EQ(qv::base::UpToFirstNul(c.units), c.upToFirstNul) << c.units.size();
    }
}

TEST_F(RegistryTextTest, ReadRegistryStringGivesTheStringAsStoredOrNothing) {
    ASSERT_EQ(Store(L"sz", REG_SZ, Units("text\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(Store(L"expand", REG_EXPAND_SZ, Units("%TEMP%\0"s)), ERROR_SUCCESS);
    // Holds the string "a", so the empty answer expected below comes from the refused type and not
    // from an empty value.
    ASSERT_EQ(Store(L"multi", REG_MULTI_SZ, Units("a\0\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(Store(L"number", REG_DWORD, "\1\0\0\0"s), ERROR_SUCCESS);
    const struct {
        const wchar_t* name;
        std::wstring expected;
    } cases[] = {
        {L"sz", L"text"}, {L"expand", L"%TEMP%"}, {L"multi", L""}, {L"number", L""}, {L"absent", L""},
    };
    // A refused type and a missing value give the same empty text; a caller that needs the
    // difference has to read the units and look at the status.
    for (const auto& c : cases) {
        EXPECT_EQ(qv::base::ReadRegistryString(HKEY_CURRENT_USER, scratch.Path().c_str(), c.name, 0), c.expected)
            << static_cast<const void*>(c.name);
    }
}

}  // namespace
