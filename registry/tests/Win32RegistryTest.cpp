/*
 * Runs the registry wrapper against the real Windows registry and checks both what it returns and
 * what ends up stored. Most tests use a fixture that makes a scratch key under HKEY_CURRENT_USER
 * the wrapper's root, so an empty path means that key. The scratch key's own Set, Get and Exists
 * go around the wrapper, which lets a test store data the wrapper would not write and look at raw
 * bytes afterwards. The last tests work under HKEY_LOCAL_MACHINE instead, to compare the 32-bit
 * and 64-bit views.
 */
#include "registry/Win32Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Text.h"
#include "tests/support/ScratchKey.h"

using namespace qv::registry;

using namespace std::string_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::ScratchKey;

// Each test works below a scratch key of its own that the wrapper sees as its root.
class Win32RegistryTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. That matters because a wrapper
    // without SetRootKey works on HKEY_LOCAL_MACHINE, and the tests would then create and delete
    // keys there.
    void SetUp() override {
        ASSERT_TRUE(scratch.Valid());
        reg.SetRootKey(scratch.Handle());
    }

    // Declared before reg, so it is destroyed after it: the wrapper never outlives the key whose
    // handle it was given.
    ScratchKey scratch{HKEY_CURRENT_USER, L"Software"};
    Win32Registry reg;
    // Calls that get &code overwrite it, on success too, so a check of it speaks only of the
    // latest such call.
    std::int32_t code = -1;
};

// ---- Strings ----

struct StringCase {
    const char* label;
    DWORD type;
    std::wstring stored;  // raw units as written (the wrapper's own writes are tested below)
    bool ok;
    RegistryError code;
    std::wstring expected;
};

TEST_F(Win32RegistryTest, ReadStringHandlesTerminatorsAndTypes) {
    // Reading drops at most one trailing NUL. "abc\0" gives "abc", "abc\0\0" gives "abc\0", and
    // data stored without any NUL loses nothing. Only REG_SZ and REG_EXPAND_SZ count as strings
    // here.
    const StringCase cases[] = {
        {"terminated", REG_SZ, L"abc\0"s, true, RegistryErrorNone, L"abc"},
        {"stored without NUL", REG_SZ, L"abc"s, true, RegistryErrorNone, L"abc"},
        {"two trailing NULs keep one", REG_SZ, L"abc\0\0"s, true, RegistryErrorNone, L"abc\0"s},
        {"embedded NUL", REG_SZ, L"a\0b\0"s, true, RegistryErrorNone, L"a\0b"s},
        {"empty data", REG_SZ, L""s, true, RegistryErrorNone, L""},
        {"expand string is not expanded", REG_EXPAND_SZ, L"%SystemRoot%\\x\0"s, true, RegistryErrorNone,
         L"%SystemRoot%\\x"},
        {"multi string is the wrong type", REG_MULTI_SZ, L"a\0\0"s, false, RegistryErrorWrongType, L""},
        {"binary is the wrong type", REG_BINARY, L"ab"s, false, RegistryErrorWrongType, L""},
    };
    for (const StringCase& c : cases) {
        // Every round overwrites the same value "v", type included, so no case depends on what an
        // earlier one stored.
        ASSERT_EQ(scratch.SetText(L"", L"v", c.type, c.stored), ERROR_SUCCESS);
        // Filled beforehand, so that the wrong-type cases prove the output is emptied and not
        // merely left empty.
        std::wstring value = L"previous";
        EXPECT_EQ(reg.ReadString(L"", L"v", value, &code), c.ok) << c.label;
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_EQ(value, c.expected) << c.label;
    }
}

TEST_F(Win32RegistryTest, ReadStringOfOtherValuesAndMissingOnes) {
    const DWORD number = 7;
    ASSERT_EQ(scratch.Set(L"", L"dword", REG_DWORD, &number, 4), ERROR_SUCCESS);
    std::wstring value = L"previous";
    EXPECT_FALSE(reg.ReadString(L"", L"dword", value, &code));
    EXPECT_EQ(code, RegistryErrorWrongType);
    EXPECT_TRUE(value.empty());

    value = L"previous";
    EXPECT_FALSE(reg.ReadString(L"", L"missing", value, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_TRUE(value.empty()) << "a failed query empties the output";

    value = L"previous";
    EXPECT_FALSE(reg.ReadString(L"no\\such\\key", L"v", value, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_EQ(value, L"previous") << "a failed open leaves the output alone";

    // An odd byte count keeps the whole units only.
    ASSERT_EQ(scratch.Set(L"", L"odd", REG_SZ, L"abcd", 7), ERROR_SUCCESS);
    // Seven bytes are three whole units and half of the 'd'. The half is cut off, and as 'c' is
    // not a NUL nothing else is dropped.
    EXPECT_TRUE(reg.ReadString(L"", L"odd", value, &code));
    EXPECT_EQ(value, L"abc");
}

TEST_F(Win32RegistryTest, StringRoundTripsInBothForms) {
    // With its terminator this takes 80002 bytes, so the read has to cope with data far larger
    // than a small fixed buffer.
    const std::wstring large(40000, L'\u00E9');
    EXPECT_TRUE(reg.WriteString(L"", L"large", large, &code));
    std::wstring wide;
    EXPECT_TRUE(reg.ReadString(L"", L"large", wide, &code));
    EXPECT_EQ(wide, large);

    // Written with a terminator, (length + 1) * 2 bytes; embedded NULs travel as units.
    EXPECT_TRUE(reg.WriteString(L"", L"nul", L"a\0b"s, &code));
    DWORD type = 0;
    Bytes raw;
    ASSERT_TRUE(scratch.Get(L"", L"nul", &type, &raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Three units and the terminator make 4 * 2 = 8 bytes, low byte first. A length taken up to
    // the first NUL would have stored only 'a' and its terminator.
    EXPECT_EQ(raw, (Bytes{'a', 0, 0, 0, 'b', 0, 0, 0}));

    // The narrow form takes UTF-8 but stores UTF-16: these five bytes become three units, as the
    // wide read below confirms.
    EXPECT_TRUE(reg.WriteString("", "narrow", "\xC3\xA9t\xC3\xA9", &code));
    std::string narrow;
    EXPECT_TRUE(reg.ReadString("", "narrow", narrow, &code));
    EXPECT_EQ(narrow, "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(reg.ReadString(L"", L"narrow", wide, &code));
    EXPECT_EQ(wide, L"\u00E9t\u00E9");

    narrow = "previous";
    EXPECT_FALSE(reg.ReadString("", "missing", narrow, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_TRUE(narrow.empty());
    narrow = "previous";
    // The narrow form differs from the wide one here: after a failed open the wide output keeps
    // its old text, while this one is emptied.
    EXPECT_FALSE(reg.ReadString("no\\such", "v", narrow, &code));
    EXPECT_TRUE(narrow.empty()) << "the narrow output is empty after any failure";
}

TEST_F(Win32RegistryTest, NarrowFormsRefuseTextThatIsNotUtf8) {
    // Converted, such a text would be empty: the root key or the default value, not what the
    // caller named.
    ASSERT_EQ(scratch.SetText(L"", L"", REG_SZ, L"default\0"s), ERROR_SUCCESS);
    std::string narrow = "previous";
    // The default value was stored first on purpose. Had the bad name turned into an empty one,
    // this read would succeed and return "default".
    EXPECT_FALSE(reg.ReadString("", "\xFF", narrow, &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_TRUE(narrow.empty());

    EXPECT_FALSE(reg.WriteString("", "v", "bad \xFF value", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    DWORD type = 0;
    Bytes raw;
    EXPECT_FALSE(scratch.Get(L"", L"v", &type, &raw)) << "nothing written";

    ASSERT_TRUE(reg.CreateKey("A\\B", &code));
    // With the path turned into an empty one, this would mean "delete A below the root". A\B
    // exists to show that no such delete took place.
    EXPECT_FALSE(reg.DeleteKeyTree("\xFF", "A", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_TRUE(scratch.Exists(L"A\\B")) << "the tree beside the bad path stays";

    EXPECT_FALSE(reg.DeleteValue("", "\xC0", &code));
    EXPECT_TRUE(scratch.Get(L"", L"", &type, &raw)) << "the default value stays";

    Registry::NarrowList names{"kept"};
    // The count 0 is also what a key without subkeys gives, so only the code tells a refused path
    // from an empty key. The list is not touched.
    EXPECT_EQ(reg.EnumSubKeys("\x80", names, &code), 0u);
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_EQ(names, Registry::NarrowList{"kept"});

    // An item that does not convert would become an empty item, which cannot be stored.
    EXPECT_FALSE(reg.WriteMultiString("", "m", {"a", "\xFF"}, &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_FALSE(scratch.Get(L"", L"m", &type, &raw));
}

TEST_F(Win32RegistryTest, WritesOpenAndNeverCreate) {
    // A write to a key that does not exist reports NotFound in every typed form. Callers have to
    // create the key first.
    EXPECT_FALSE(reg.WriteString(L"missing", L"v", L"x", &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_FALSE(reg.WriteDword(L"missing", L"v", 1, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_FALSE(reg.WriteBinary(L"missing", L"v", Bytes{1}, &code));
    EXPECT_FALSE(reg.WriteMultiString(L"missing", L"v", {L"a"}, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_FALSE(scratch.Exists(L"missing"));
}

// ---- Numbers ----

struct NumberCase {
    const char* label;
    DWORD type;
    Bytes stored;
    bool ok;
    RegistryError code;
};

TEST_F(Win32RegistryTest, ReadDwordAcceptsDwordAndNoneOfFourBytes) {
    // The type is checked before the size. Eight bytes of REG_QWORD give WrongType, while eight
    // bytes of REG_NONE pass the type check and then fail because they do not fit into four. The
    // bytes 1, 2, 3, 4 read as 0x04030201, since the lowest byte comes first.
    const NumberCase cases[] = {
        {"dword", REG_DWORD, {1, 2, 3, 4}, true, RegistryErrorNone},
        {"none of 4 bytes", REG_NONE, {1, 2, 3, 4}, true, RegistryErrorNone},
        {"none of 8 bytes is too large", REG_NONE, {1, 2, 3, 4, 5, 6, 7, 8}, false, RegistryErrorFailed},
        {"string", REG_SZ, {'1', 0, 0, 0}, false, RegistryErrorWrongType},
        {"binary of 4 bytes", REG_BINARY, {1, 2, 3, 4}, false, RegistryErrorWrongType},
        {"qword of 8 bytes is the wrong type before too large",
         REG_QWORD,
         {1, 2, 3, 4, 5, 6, 7, 8},
         false,
         RegistryErrorWrongType},
        {"big-endian dword", REG_DWORD_BIG_ENDIAN, {1, 2, 3, 4}, false, RegistryErrorWrongType},
    };
    for (const NumberCase& c : cases) {
        ASSERT_EQ(scratch.Set(L"", L"n", c.type, c.stored.data(), static_cast<DWORD>(c.stored.size())), ERROR_SUCCESS);
        std::uint32_t value = 0;
        EXPECT_EQ(reg.ReadDword(L"", L"n", &value, &code), c.ok) << c.label;
        EXPECT_EQ(code, c.code) << c.label;
        // After a failure the destination's content is not promised, so it is compared on success
        // only.
        if (c.ok) {
            EXPECT_EQ(value, 0x04030201u) << c.label;
        }
    }
    std::uint32_t value = 0;
    EXPECT_FALSE(reg.ReadDword(L"", L"missing", &value, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    // The last round of the loop left "n" as a big-endian dword, which alone would give WrongType.
    // InvalidArgument shows that the null pointer is caught before the type matters.
    EXPECT_FALSE(reg.ReadDword(L"", L"n", nullptr, &code)) << "no destination, no success";
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
}

TEST_F(Win32RegistryTest, NumbersRoundTrip) {
    EXPECT_TRUE(reg.WriteDword("", "d", 0xDEADBEEFu, &code));
    // All eight bytes differ, so a lost half or a swapped order would change the number read back.
    EXPECT_TRUE(reg.WriteQword("", "q", 0x0123456789ABCDEFull, &code));
    std::uint32_t d = 0;
    std::uint64_t q = 0;
    EXPECT_TRUE(reg.ReadDword("", "d", &d, &code));
    EXPECT_TRUE(reg.ReadQword("", "q", &q, &code));
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(q, 0x0123456789ABCDEFull);
    EXPECT_EQ(reg.GetValueType("", "q", &code), static_cast<std::uint32_t>(REG_QWORD));

    EXPECT_FALSE(reg.ReadQword(L"", L"d", &q, &code)) << "a dword is not a qword";
    EXPECT_EQ(code, RegistryErrorWrongType);
    const Bytes none(8, 0x11);
    ASSERT_EQ(scratch.Set(L"", L"none", REG_NONE, none.data(), 8), ERROR_SUCCESS);
    EXPECT_TRUE(reg.ReadQword(L"", L"none", &q, &code));
    EXPECT_EQ(q, 0x1111111111111111ull);
    // The same value that ReadQword just accepted: REG_NONE passes for both widths, and the length
    // decides. Eight bytes do not fit a dword, which is a general failure and not a wrong type.
    EXPECT_FALSE(reg.ReadDword(L"", L"none", &d, &code));
    EXPECT_EQ(code, RegistryErrorFailed);
}

// ---- Multi-strings, binary data, any value ----

TEST_F(Win32RegistryTest, MultiStringsReadAndWrite) {
    Registry::WideList list;
    EXPECT_TRUE(reg.WriteMultiString(L"", L"m", {L"a", L"bc"}, &code));
    DWORD type = 0;
    Bytes raw;
    ASSERT_TRUE(scratch.Get(L"", L"m", &type, &raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // The units are a, NUL, b, c, NUL, NUL: six of two bytes each.
    EXPECT_EQ(raw.size(), 12u);
    EXPECT_TRUE(reg.ReadMultiString(L"", L"m", list, &code));
    EXPECT_EQ(list, (Registry::WideList{L"a", L"bc"}));

    EXPECT_TRUE(reg.WriteMultiString(L"", L"empty list", {}, &code));
    ASSERT_TRUE(scratch.Get(L"", L"empty list", &type, &raw));
    // An empty list is stored as two NUL units, not as zero bytes. The difference counts on
    // reading: this form empties the caller's list, while zero bytes leave a wide list as it was.
    EXPECT_EQ(raw, (Bytes{0, 0, 0, 0}));
    list = {L"kept"};
    EXPECT_TRUE(reg.ReadMultiString(L"", L"empty list", list, &code));
    EXPECT_TRUE(list.empty()) << "two NULs are an empty list";

    EXPECT_FALSE(reg.WriteMultiString(L"", L"hole", {L"a", L"", L"c"}, &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_FALSE(scratch.Get(L"", L"hole", &type, &raw)) << "nothing written";

    // Stored data of zero bytes: success, the list stays as it was.
    ASSERT_EQ(scratch.Set(L"", L"zero", REG_MULTI_SZ, "", 0), ERROR_SUCCESS);
    list = {L"kept"};
    EXPECT_TRUE(reg.ReadMultiString(L"", L"zero", list, &code));
    EXPECT_EQ(list, Registry::WideList{L"kept"});
    Registry::NarrowList narrow{"kept"};
    EXPECT_TRUE(reg.ReadMultiString("", "zero", narrow, &code));
    EXPECT_TRUE(narrow.empty()) << "the narrow list is replaced in every case";

    ASSERT_EQ(scratch.SetText(L"", L"gap", REG_MULTI_SZ, L"a\0\0b\0\0"s), ERROR_SUCCESS);
    EXPECT_TRUE(reg.ReadMultiString(L"", L"gap", list, &code));
    // The empty item after "a" ends the list, so the stored "b" is not returned even though it is
    // within the data.
    EXPECT_EQ(list, Registry::WideList{L"a"});

    ASSERT_EQ(scratch.SetText(L"", L"sz", REG_SZ, L"a\0\0"s), ERROR_SUCCESS);
    list = {L"kept"};
    // The units would split well as a multi-string, but the stored type decides. The wide list
    // keeps its content on this failure; the narrow one below is emptied.
    EXPECT_FALSE(reg.ReadMultiString(L"", L"sz", list, &code));
    EXPECT_EQ(code, RegistryErrorWrongType);
    EXPECT_EQ(list, Registry::WideList{L"kept"});
    narrow = {"kept"};
    EXPECT_FALSE(reg.ReadMultiString("", "sz", narrow, &code));
    EXPECT_TRUE(narrow.empty());

    EXPECT_TRUE(reg.WriteMultiString("", "utf8", {"\xC3\xA9", "x"}, &code));
    EXPECT_TRUE(reg.ReadMultiString("", "utf8", narrow, &code));
    EXPECT_EQ(narrow, (Registry::NarrowList{"\xC3\xA9", "x"}));
}

TEST_F(Win32RegistryTest, BinaryAndAnyValue) {
    const Bytes data{0, 1, 2, 0xFF, 0};
    EXPECT_TRUE(reg.WriteBinary(L"", L"b", data, &code));
    // Longer than the stored five bytes, so the read must also shrink the vector. The zero bytes
    // at both ends of the data have to survive, as binary data has no terminator to trim.
    Bytes read{9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(reg.ReadBinary(L"", L"b", read, &code));
    EXPECT_EQ(read, data);

    EXPECT_TRUE(reg.WriteBinary(L"", L"empty", Bytes{}, &code));
    EXPECT_TRUE(reg.ReadBinary(L"", L"empty", read, &code));
    EXPECT_TRUE(read.empty());

    ASSERT_EQ(scratch.SetText(L"", L"sz", REG_SZ, L"x\0"s), ERROR_SUCCESS);
    read = {7};
    EXPECT_FALSE(reg.ReadBinary(L"", L"sz", read, &code));
    EXPECT_EQ(code, RegistryErrorWrongType);
    EXPECT_EQ(read, Bytes{7}) << "untouched after a wrong type";
    EXPECT_FALSE(reg.ReadBinary(L"", L"missing", read, &code));
    EXPECT_EQ(read, Bytes{7}) << "untouched after a failed query";

    std::uint32_t type = 0;
    EXPECT_TRUE(reg.ReadValue(L"", L"sz", read, &type, &code));
    EXPECT_EQ(type, static_cast<std::uint32_t>(REG_SZ));
    // ReadValue hands back the bytes as stored, terminator included: "x" and its NUL are four
    // bytes. ReadString would drop that NUL.
    EXPECT_EQ(read, (Bytes{'x', 0, 0, 0}));
    EXPECT_FALSE(reg.ReadValue(L"", L"sz", read, nullptr, &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);

    EXPECT_EQ(reg.GetValueType(L"", L"b", &code), static_cast<std::uint32_t>(REG_BINARY));
    // REG_NONE is also a type that a stored value can have, so the return value alone does not
    // prove that the value is missing; the code does.
    EXPECT_EQ(reg.GetValueType(L"", L"missing", &code), static_cast<std::uint32_t>(REG_NONE));
    EXPECT_EQ(code, RegistryErrorNotFound);

    EXPECT_TRUE(reg.DeleteValue(L"", L"b", &code));
    EXPECT_FALSE(reg.DeleteValue(L"", L"b", &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
}

// ---- Keys ----

TEST_F(Win32RegistryTest, CreateKeyBuildsEveryLevel) {
    // A path without a backslash reports success but creates nothing. To make a key directly below
    // the root, CreateSubKey with an empty path is the call that works, as "Top" shows further
    // down.
    EXPECT_TRUE(reg.CreateKey(L"Single", &code));
    EXPECT_EQ(code, RegistryErrorNone);
    EXPECT_FALSE(scratch.Exists(L"Single")) << "a single name is taken as existing";

    EXPECT_TRUE(reg.CreateKey(L"A\\B\\C", &code));
    EXPECT_TRUE(scratch.Exists(L"A\\B\\C"));

    // A trailing backslash leaves an empty last name, and that is refused just like the empty
    // subkey name in the next call.
    EXPECT_FALSE(reg.CreateKey(L"A\\B\\", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_FALSE(reg.CreateSubKey(L"A", L"", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);

    // The empty path is the root itself.
    EXPECT_TRUE(reg.CreateSubKey(L"", L"Top", &code));
    EXPECT_TRUE(scratch.Exists(L"Top"));
    EXPECT_TRUE(reg.SubKeyExists(L"", L"Top", &code));
    EXPECT_TRUE(reg.KeyExists(L"", &code));
    EXPECT_TRUE(reg.KeyExists("A\\B", &code));
    EXPECT_FALSE(reg.KeyExists(L"A\\X", &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_TRUE(reg.SubKeyExists("A", "B", &code));
}

TEST_F(Win32RegistryTest, DeleteKeyAndDeleteKeyTree) {
    ASSERT_TRUE(reg.CreateKey(L"T\\A\\B\\C", &code));
    ASSERT_TRUE(reg.CreateKey(L"T\\A\\D", &code));
    ASSERT_EQ(scratch.SetText(L"T\\A\\B", L"v", REG_SZ, L"x\0"s), ERROR_SUCCESS);

    // DeleteKey needs a parent in the path, so a single name is refused even though the key
    // exists. DeleteKeyTree with an empty path removes such a key, as the end of this test does.
    EXPECT_FALSE(reg.DeleteKey(L"T", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_FALSE(reg.DeleteKey(L"T\\A", &code)) << "a key with subkeys is not deleted";
    // Only the failure is pinned down, not which code it gives.
    EXPECT_NE(code, RegistryErrorNone);
    EXPECT_TRUE(scratch.Exists(L"T\\A\\B\\C"));
    EXPECT_TRUE(reg.DeleteKey(L"T\\A\\D", &code));
    EXPECT_FALSE(scratch.Exists(L"T\\A\\D"));

    // An empty subkey name could be taken to mean T itself, with all that is below it. It is
    // refused, and T is still there for the checks that follow.
    EXPECT_FALSE(reg.DeleteKeyTree(L"T", L"", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_TRUE(reg.DeleteKeyTree(L"T", L"A", &code));
    EXPECT_FALSE(scratch.Exists(L"T\\A"));
    EXPECT_TRUE(scratch.Exists(L"T"));
    EXPECT_TRUE(reg.DeleteKeyTree(L"", L"T", &code)) << "a key directly below the root";
    EXPECT_FALSE(scratch.Exists(L"T"));
    EXPECT_FALSE(reg.DeleteKeyTree(L"", L"T", &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
}

TEST_F(Win32RegistryTest, EnumerationAndSubKeyPaths) {
    Registry::WideList names{L"kept"};
    ASSERT_TRUE(reg.CreateKey(L"E\\Leaf", &code));
    // Success with no subkeys empties the list. The missing key below also returns 0, but leaves
    // the list alone and sets NotFound.
    EXPECT_EQ(reg.EnumSubKeys(L"E\\Leaf", names, &code), 0u);
    EXPECT_EQ(code, RegistryErrorNone);
    EXPECT_TRUE(names.empty());

    names = {L"kept"};
    EXPECT_EQ(reg.EnumSubKeys(L"E\\Missing", names, &code), 0u);
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_EQ(names, Registry::WideList{L"kept"});

    ASSERT_TRUE(reg.CreateSubKey(L"E", L"Second", &code));
    EXPECT_EQ(reg.CountSubKeys("E", &code), 2u);
    Registry::NarrowList narrow;
    EXPECT_EQ(reg.EnumSubKeys("E", narrow, &code), 2u);
    // Compared with the enumerated names and not with fixed ones, so the test assumes no order
    // between "Leaf" and "Second". An index must mean the same position in both calls.
    EXPECT_EQ(reg.GetSubKeyPath("E", 0, &code), "E\\" + narrow[0]);
    EXPECT_EQ(reg.GetSubKeyPath("E", 1, &code), "E\\" + narrow[1]);
    EXPECT_EQ(reg.GetSubKeyPath("E", 2, &code), "") << "index equal to the count";
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    // The largest index: a bounds check that adds one to it would wrap round to 0 and let it
    // through.
    EXPECT_EQ(reg.GetSubKeyPath("E", 0xFFFFFFFFu, &code), "");
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    EXPECT_EQ(reg.GetSubKeyPath("E\\Missing", 0, &code), "");
    EXPECT_EQ(code, RegistryErrorNotFound);
    EXPECT_EQ(reg.GetSubKeyPath("", 0, &code), "E") << "no leading backslash below the root";

    ASSERT_TRUE(reg.WriteDword(L"E", L"one", 1, &code));
    // The empty name is the key's default value. Once set, it counts and is enumerated like a
    // named one, which makes the total two.
    ASSERT_TRUE(reg.WriteDword(L"E", L"", 2, &code));
    EXPECT_EQ(reg.CountValues("E", &code), 2u);
    narrow.clear();
    EXPECT_EQ(reg.EnumValues("E", narrow, &code), 2u);
    EXPECT_NE(std::find(narrow.begin(), narrow.end(), "one"), narrow.end());
}

TEST_F(Win32RegistryTest, LongestKeyNamesEnumerateCopyAndDelete) {
    // A key name may have 255 characters; the enumeration buffer must hold it with its NUL.
    const std::wstring longest(255, L'k');
    ASSERT_TRUE(reg.CreateKey(L"L\\" + longest + L"\\Inner", &code));
    Registry::WideList names;
    EXPECT_EQ(reg.EnumSubKeys(L"L", names, &code), 1u);
    EXPECT_EQ(code, RegistryErrorNone);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], longest);

    // The copy has to walk through the 255-character name to reach "Inner", so a buffer one unit
    // short would show here as well as in the enumeration.
    EXPECT_TRUE(reg.CopyKey(L"L", L"Copy", &code));
    EXPECT_TRUE(scratch.Exists(L"Copy\\" + longest + L"\\Inner"));
    EXPECT_TRUE(reg.DeleteKeyTree(L"", L"L", &code));
    EXPECT_FALSE(scratch.Exists(L"L"));
}

TEST_F(Win32RegistryTest, CopyKeyCopiesValuesAndSubtrees) {
    ASSERT_TRUE(reg.CreateKey(L"S\\Sub\\Deep", &code));
    ASSERT_TRUE(reg.WriteString(L"S", L"", L"default", &code));
    ASSERT_TRUE(reg.WriteDword(L"S", L"d", 5, &code));
    ASSERT_TRUE(reg.WriteMultiString(L"S\\Sub", L"m", {L"x", L"y"}, &code));
    // Stored raw to get REG_EXPAND_SZ. The copy must keep that type and leave %X% unexpanded,
    // which the comparison of type and bytes below checks.
    ASSERT_EQ(scratch.SetText(L"S\\Sub\\Deep", L"e", REG_EXPAND_SZ, L"%X%\0"s), ERROR_SUCCESS);

    // Neither D nor D\Target exists yet; the copy creates the whole destination path.
    EXPECT_TRUE(reg.CopyKey("S", "D\\Target", &code));
    struct Expect {
        const wchar_t* key;
        const wchar_t* name;
    } copied[] = {{L"S", L""}, {L"S", L"d"}, {L"S\\Sub", L"m"}, {L"S\\Sub\\Deep", L"e"}};
    for (const Expect& e : copied) {
        DWORD sourceType = 0, copyType = 0;
        Bytes source, copy;
        // Skips the leading "S" of the source path: "S\Sub" leaves "\Sub" and gives
        // "D\Target\Sub", while plain "S" leaves nothing and gives "D\Target".
        const std::wstring target = L"D\\Target" + std::wstring(e.key + 1);
        ASSERT_TRUE(scratch.Get(e.key, e.name, &sourceType, &source));
        ASSERT_TRUE(scratch.Get(target, e.name, &copyType, &copy)) << qv::base::Utf16ToUtf8(target);
        EXPECT_EQ(copyType, sourceType);
        EXPECT_EQ(copy, source);
    }

    EXPECT_TRUE(reg.CopyValue(L"S", L"d", L"D", L"renamed", &code));
    std::uint32_t d = 0;
    EXPECT_TRUE(reg.ReadDword(L"D", L"renamed", &d, &code));
    EXPECT_EQ(d, 5u);
    // Unlike CopyKey, copying a single value does not create the destination key.
    EXPECT_FALSE(reg.CopyValue(L"S", L"d", L"NoSuchKey", L"d", &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
    // Elsewhere an empty path is the root, but CopyValue refuses it as a source: the code is
    // InvalidArgument, not the NotFound that a lookup of the absent "d" would give.
    EXPECT_FALSE(reg.CopyValue(L"", L"d", L"D", L"d", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
}

TEST_F(Win32RegistryTest, CopyKeyRefusesItsOwnSubtree) {
    ASSERT_TRUE(reg.CreateKey(L"A\\Child", &code));
    ASSERT_TRUE(reg.WriteDword(L"A", L"v", 1, &code));
    // A copy into its own source could keep meeting the keys it has just made. The last two
    // entries differ from the source only in letter case, and they must be caught too because
    // registry key names ignore case.
    const wchar_t* destinations[] = {L"A\\B", L"A\\Child\\X", L"a\\B", L"A\\CHILD\\X"};
    for (const wchar_t* destination : destinations) {
        EXPECT_FALSE(reg.CopyKey(L"A", destination, &code)) << qv::base::Utf16ToUtf8(destination);
        EXPECT_EQ(code, RegistryErrorInvalidArgument);
    }
    EXPECT_FALSE(scratch.Exists(L"A\\B")) << "nothing written";
    EXPECT_FALSE(scratch.Exists(L"A\\Child\\X"));
    // The empty source is the root, and X would lie inside it, so this is the same case as above.
    EXPECT_FALSE(reg.CopyKey(L"", L"X", &code));
    EXPECT_EQ(code, RegistryErrorInvalidArgument);
    // A sibling whose name merely starts like the source is not inside it.
    ASSERT_TRUE(reg.CreateKey(L"P\\A\\Child", &code));
    // As text, "P\AB" starts with "P\A", but the next character is 'B' and not a backslash. A bare
    // prefix test would refuse this valid copy.
    EXPECT_TRUE(reg.CopyKey(L"P\\A", L"P\\AB", &code));
    EXPECT_TRUE(scratch.Exists(L"P\\AB\\Child"));
}

TEST_F(Win32RegistryTest, CopyKeyStopsAtAValueWithoutType) {
    ASSERT_TRUE(reg.CreateKey(L"N\\Sub", &code));
    ASSERT_EQ(scratch.Set(L"N", L"none", REG_NONE, "abcd", 4), ERROR_SUCCESS);
    // One REG_NONE value makes the whole copy fail. What has been created under "Out" by then is
    // left unchecked, so callers should not count on it being absent.
    EXPECT_FALSE(reg.CopyKey(L"N", L"Out", &code));
    EXPECT_EQ(code, RegistryErrorWrongType);
}

TEST_F(Win32RegistryTest, ErrorPointerIsOptionalAndLastErrorFollowsEveryCall) {
    EXPECT_EQ(reg.LastError(), RegistryErrorNone);
    std::wstring value;
    EXPECT_FALSE(reg.ReadString(L"missing", L"v", value));
    EXPECT_EQ(reg.LastError(), RegistryErrorNotFound);
    EXPECT_FALSE(reg.DeleteKey(L"single"));
    EXPECT_EQ(reg.LastError(), RegistryErrorInvalidArgument);
    EXPECT_TRUE(reg.CreateKey(L"single"));
    // A success resets the last error, so it must be read before the next call on the same object.
    EXPECT_EQ(reg.LastError(), RegistryErrorNone);
    // Preset to a value other than the expected one, so the check proves that the call writes
    // through the pointer.
    code = 42;
    EXPECT_FALSE(reg.ReadString(L"missing", L"v", value, &code));
    EXPECT_EQ(code, RegistryErrorNotFound);
}

TEST(RegistryStatusMapping, MapsWin32StatusesToCodes) {
    // Both not-found statuses share one code, and the last three have none of their own and end as
    // Failed. ERROR_MORE_DATA is among them, in line with the dword read of eight REG_NONE bytes
    // above.
    const struct {
        long status;
        RegistryError code;
    } cases[] = {
        {ERROR_SUCCESS, RegistryErrorNone},
        {ERROR_FILE_NOT_FOUND, RegistryErrorNotFound},
        {ERROR_PATH_NOT_FOUND, RegistryErrorNotFound},
        {ERROR_ACCESS_DENIED, RegistryErrorAccessDenied},
        {ERROR_INVALID_PARAMETER, RegistryErrorInvalidArgument},
        {ERROR_MORE_DATA, RegistryErrorFailed},
        {ERROR_BAD_PATHNAME, RegistryErrorFailed},
        {ERROR_NO_MORE_ITEMS, RegistryErrorFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(MapRegistryStatus(c.status), c.code) << c.status;
}

// ---- Registry views ----

bool IsWow64() {
    BOOL wow64 = FALSE;
    // True only for a 32-bit process on 64-bit Windows, where the two views differ. If the query
    // itself fails, the answer is false.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Reads a string under HKEY_LOCAL_MACHINE with plain Win32 calls, to give the view tests an
// expected value that does not come from the wrapper. Any failure returns an empty string.
std::wstring RawString(REGSAM view, const wchar_t* key, const wchar_t* name) {
    HKEY handle = nullptr;
    // The view flag is part of the access mask; 0 leaves the choice to the system's default for
    // this process.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    // One unit less than the buffer, which starts as all zeros. Even data stored without a NUL is
    // therefore terminated when the string is built below.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    const LONG status = RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

TEST(Win32RegistryViews, DefaultViewAndSixtyFourBitView) {
    const wchar_t* version = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // No SetRootKey and no SetViewFlags: this also checks what a newly made wrapper uses.
    Win32Registry fresh;  // HKEY_LOCAL_MACHINE, default view
    std::wstring value;
    ASSERT_TRUE(fresh.ReadString(version, L"ProgramFilesDir", value));
    EXPECT_EQ(value, RawString(0, version, L"ProgramFilesDir"));

    Win32Registry wide;
    wide.SetViewFlags(KEY_WOW64_64KEY);
    std::wstring value64;
    ASSERT_TRUE(wide.ReadString(version, L"ProgramFilesDir", value64));
    EXPECT_EQ(value64, RawString(KEY_WOW64_64KEY, version, L"ProgramFilesDir"));
    if (IsWow64())
        EXPECT_NE(value, value64) << "the 64-bit view has the 64-bit Program Files directory";
    else
        EXPECT_EQ(value, value64) << "32-bit Windows has one view";
}

TEST(Win32RegistryViews, EveryOperationStaysInTheChosenView) {
    if (!IsWow64()) GTEST_SKIP() << "32-bit Windows has a single registry view";
    // Creating a key here normally needs administrator rights; without them the next line fails
    // the test before anything is written.
    ScratchKey scratch64(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_64KEY);
    ASSERT_TRUE(scratch64.Valid());
    const std::wstring base = scratch64.Path();
    Win32Registry reg64;
    reg64.SetViewFlags(KEY_WOW64_64KEY);
    // The skip above leaves only 32-bit processes on 64-bit Windows, so the default view of this
    // wrapper is the 32-bit one.
    Win32Registry reg32;
    std::int32_t code = -1;

    ASSERT_TRUE(reg64.CreateKey(base + L"\\A\\B", &code));
    ASSERT_TRUE(reg64.WriteString(base + L"\\A", L"v", L"64", &code));
    // The key was just written through the other view. Finding it here would mean that the flag
    // had no effect on the create.
    EXPECT_FALSE(reg32.KeyExists(base, &code)) << "invisible in the 32-bit view";
    EXPECT_TRUE(reg64.KeyExists(base + L"\\A\\B", &code));
    EXPECT_TRUE(reg64.CopyKey(base + L"\\A", base + L"\\C", &code));
    EXPECT_TRUE(scratch64.Exists(L"C\\B"));
    // Deleting must carry the view as well. A delete without it would look in the 32-bit view,
    // where base does not exist, and the key would stay.
    EXPECT_TRUE(reg64.DeleteKey(base + L"\\A\\B", &code));
    EXPECT_FALSE(scratch64.Exists(L"A\\B"));
    EXPECT_TRUE(reg64.DeleteKeyTree(base, L"C", &code));
    EXPECT_FALSE(scratch64.Exists(L"C"));
    // Only the copy C was removed; its source A, beside it, remains.
    EXPECT_TRUE(scratch64.Exists(L"A"));
}

}  // namespace
