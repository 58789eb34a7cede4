// The one registry number read: a REG_DWORD of four bytes or the caller's default.
#include "base/RegistryDword.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ScratchKey.h"
#include "tests/support/UniqueName.h"

using namespace std::string_literals;

namespace {

using qv::base::QueryRegistryDword;
using qv::base::ReadRegistryDword;
using testing_support::ScratchKey;

constexpr std::uint32_t kDefault = 9;
constexpr std::uint32_t kUntouched = 0x5A5A5A5Au;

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
        std::uint32_t value = kUntouched;
        EXPECT_EQ(QueryRegistryDword(scratch.Handle(), L"v", value), c.found) << c.label;
        EXPECT_EQ(value, c.found ? c.value : kUntouched) << c.label;
        EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, scratch.Path().c_str(), L"v", 0, kDefault),
                  c.found ? c.value : kDefault)
            << c.label;
    }
    const std::wstring missingKey = scratch.Path() + L"\\absent";
    EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, missingKey.c_str(), L"v", 0, kDefault), kDefault);
    EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, scratch.Path().c_str(), L"absent", 0, kDefault), kDefault);
    std::uint32_t value = kUntouched;
    EXPECT_FALSE(QueryRegistryDword(scratch.Handle(), L"absent", value));
    EXPECT_EQ(value, kUntouched);
}

bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The extra access bits reach the open: a value of the 64-bit view is read there alone.
TEST(RegistryDword, OpensTheKeyInTheViewAsked) {
    if (!IsWow64()) GTEST_SKIP() << "32-bit Windows has a single registry view";
    ScratchKey scratch(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_64KEY, testing_support::UniqueName(L"QvBaseDword"));
    ASSERT_TRUE(scratch.Valid());
    const DWORD number = 7;
    ASSERT_EQ(scratch.Set(L"", L"v", REG_DWORD, &number, sizeof(number)), ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, scratch.Path().c_str(), L"v", KEY_WOW64_64KEY, kDefault), 7u);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, scratch.Path().c_str(), L"v", KEY_WOW64_32KEY, kDefault), kDefault);
}

}  // namespace
