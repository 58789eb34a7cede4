// base's registry number read: a REG_DWORD of exactly four bytes, the value untouched otherwise.
#include "base/RegistryDword.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ScratchKey.h"
#include "tests/support/UniqueName.h"

using namespace std::string_literals;

namespace {

using qv::base::QueryRegistryDword;
using testing_support::ScratchKey;

// Differs from every number the rows store, so a write during a refused read shows.
constexpr std::uint32_t kUntouched = 0x5A5A5A5Au;

// Type and bytes are set apart, so that a row can pair a type with a size that does not belong to
// it.
struct DwordCase {
    const char* label;
    DWORD type;
    std::string bytes;  // as stored
    bool found;
    std::uint32_t value;  // when found
};

TEST(RegistryDword, TakesOnlyAFourByteDword) {
    ScratchKey scratch(HKEY_CURRENT_USER, L"Software", 0, testing_support::UniqueName(L"QvBaseDword"));
    ASSERT_TRUE(scratch.Valid());
    // The s suffix keeps the NULs inside a literal: "\x2a\0\0\0"s is four bytes, little-endian 42.
    // The short dword is read successfully with size 2 and refused by the size check; the long one
    // does not fit the four-byte buffer, so the query itself fails.
    const DwordCase cases[] = {
        {"a number", REG_DWORD, "\x2a\0\0\0"s, true, 42},
        {"zero", REG_DWORD, "\0\0\0\0"s, true, 0},
        {"the absent marker is a value here", REG_DWORD, "\xff\xff\xff\xff"s, true, 0xFFFFFFFFu},
        {"big-endian number refused", REG_DWORD_BIG_ENDIAN, "\0\0\0\x2a"s, false, 0},
        {"text refused", REG_SZ, "4\0\0\0"s, false, 0},
        {"eight-byte number refused", REG_QWORD, "\x2a\0\0\0\0\0\0\0"s, false, 0},
        {"four bytes of another type refused", REG_BINARY, "\x2a\0\0\0"s, false, 0},
        {"no type refused", REG_NONE, "\x2a\0\0\0"s, false, 0},
        {"a short dword refused", REG_DWORD, "\x2a\0"s, false, 0},
        {"a long dword refused", REG_DWORD, "\x2a\0\0\0\0\0\0\0"s, false, 0},
    };
    for (const DwordCase& c : cases) {
        ASSERT_EQ(scratch.Set(L"", L"v", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())), ERROR_SUCCESS)
            << c.label;
        // Set anew for each row, so that a number read for an earlier row cannot pass for this
        // one's.
        std::uint32_t value = kUntouched;
        EXPECT_EQ(QueryRegistryDword(scratch.Handle(), L"v", value), c.found) << c.label;
        EXPECT_EQ(value, c.found ? c.value : kUntouched) << c.label;
    }
    // A missing value fails in the query, before type or size matter.
    std::uint32_t value = kUntouched;
    EXPECT_FALSE(QueryRegistryDword(scratch.Handle(), L"absent", value));
    EXPECT_EQ(value, kUntouched);
}

}  // namespace
