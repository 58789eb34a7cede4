// Every narrow slot refuses a text that is not UTF-8 before it reaches the registry: converted,
// it would be empty, and an empty key or value name names the root key or the default value.
#include "registry/Win32Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/ScratchKey.h"

namespace {

using namespace qv::registry;
using testing_support::ScratchKey;

// The byte 0xFF occurs nowhere in valid UTF-8, so this one byte is enough to make the conversion
// fail.
const std::string kBad = "\xFF";

// One narrow slot with one bad text. The refusal's answer differs by return type (false, 0, an
// empty string or REG_NONE), so each case compares it itself and gives the loop a plain bool.
struct RefusalCase {
    const char* slot;
    std::function<bool(Win32Registry&, std::int32_t*)> call;  // true when the answer is the refusal's
};

TEST(Win32RegistryNarrow, EverySlotRefusesTextThatIsNotUtf8) {
    ScratchKey scratch{HKEY_CURRENT_USER, L"Software"};
    ASSERT_TRUE(scratch.Valid());
    // The explicit length 8 keeps the terminating NUL, which building from the literal alone would
    // drop. This default value is what a bad name would hit if it were taken as empty.
    ASSERT_EQ(scratch.SetText(L"", L"", REG_SZ, std::wstring(L"default\0", 8)), ERROR_SUCCESS);
    ASSERT_EQ(scratch.SetText(L"A", L"v", REG_SZ, std::wstring(L"kept\0", 5)), ERROR_SUCCESS);

    // The narrow ReadString case alone uses this text, so finding it empty afterwards proves that
    // the refused call cleared it.
    std::string text = "stale";
    std::wstring wide = L"stale";
    Registry::NarrowList names{"stale"};
    Registry::Bytes bytes;
    std::uint32_t number = 0;
    std::uint64_t wideNumber = 0;
    std::uint32_t type = 0;
    // The lambdas hold references to the locals above, which therefore have to outlive the loop.
    // Apart from kBad the arguments are usable, so the refusal can only come from that text. With
    // DeleteSubKey("A", kBad), for instance, an empty name would mean A itself.
    const RefusalCase cases[] = {
        {"CountSubKeys", [&](Win32Registry& r, std::int32_t* e) { return r.CountSubKeys(kBad, e) == 0; }},
        {"GetSubKeyPath", [&](Win32Registry& r, std::int32_t* e) { return r.GetSubKeyPath(kBad, 0, e).empty(); }},
        {"EnumSubKeys", [&](Win32Registry& r, std::int32_t* e) { return r.EnumSubKeys(kBad, names, e) == 0; }},
        {"CountValues", [&](Win32Registry& r, std::int32_t* e) { return r.CountValues(kBad, e) == 0; }},
        {"EnumValues", [&](Win32Registry& r, std::int32_t* e) { return r.EnumValues(kBad, names, e) == 0; }},
        {"CreateSubKey", [&](Win32Registry& r, std::int32_t* e) { return !r.CreateSubKey("", kBad, e); }},
        {"DeleteSubKey", [&](Win32Registry& r, std::int32_t* e) { return !r.DeleteSubKey("A", kBad, e); }},
        {"ReadString narrow, clears",
         [&](Win32Registry& r, std::int32_t* e) { return !r.ReadString("", kBad, text, e) && text.empty(); }},
        {"WriteString narrow", [&](Win32Registry& r, std::int32_t* e) { return !r.WriteString("", kBad, "x", e); }},
        {"ReadString wide", [&](Win32Registry& r, std::int32_t* e) { return !r.ReadString(kBad, "v", wide, e); }},
        {"WriteString wide", [&](Win32Registry& r, std::int32_t* e) { return !r.WriteString("", kBad, L"x", e); }},
        {"ReadBinary", [&](Win32Registry& r, std::int32_t* e) { return !r.ReadBinary("", kBad, bytes, e); }},
        {"WriteBinary", [&](Win32Registry& r, std::int32_t* e) { return !r.WriteBinary("", kBad, bytes, e); }},
        {"ReadDword", [&](Win32Registry& r, std::int32_t* e) { return !r.ReadDword("", kBad, &number, e); }},
        {"WriteDword", [&](Win32Registry& r, std::int32_t* e) { return !r.WriteDword("", kBad, 1, e); }},
        {"ReadMultiString, empties",
         [&](Win32Registry& r, std::int32_t* e) { return !r.ReadMultiString("", kBad, names, e) && names.empty(); }},
        {"WriteMultiString",
         [&](Win32Registry& r, std::int32_t* e) { return !r.WriteMultiString("", kBad, {"a"}, e); }},
        {"DeleteValue", [&](Win32Registry& r, std::int32_t* e) { return !r.DeleteValue("", kBad, e); }},
        {"CopyKey", [&](Win32Registry& r, std::int32_t* e) { return !r.CopyKey("A", kBad, e); }},
        {"CopyValue", [&](Win32Registry& r, std::int32_t* e) { return !r.CopyValue("A", "v", "A", kBad, e); }},
        {"DeleteKeyTree", [&](Win32Registry& r, std::int32_t* e) { return !r.DeleteKeyTree("", kBad, e); }},
        {"GetValueType", [&](Win32Registry& r, std::int32_t* e) { return r.GetValueType("", kBad, e) == REG_NONE; }},
        {"WriteString wide path, narrow value",
         [&](Win32Registry& r, std::int32_t* e) {
             // Key and name are wide and valid, so the refusal has to come from the data. Stored
             // as an empty string, it would replace "kept", which the checks at the end would
             // notice.
             return !r.WriteString(std::wstring(L"A"), std::wstring(L"v"), kBad, e);
         }},
        {"ReadQword", [&](Win32Registry& r, std::int32_t* e) { return !r.ReadQword("", kBad, &wideNumber, e); }},
        {"WriteQword", [&](Win32Registry& r, std::int32_t* e) { return !r.WriteQword("", kBad, 1, e); }},
        {"KeyExists", [&](Win32Registry& r, std::int32_t* e) { return !r.KeyExists(kBad, e); }},
        {"SubKeyExists", [&](Win32Registry& r, std::int32_t* e) { return !r.SubKeyExists(kBad, "A", e); }},
        {"DeleteKey", [&](Win32Registry& r, std::int32_t* e) { return !r.DeleteKey(kBad, e); }},
        {"CreateKey", [&](Win32Registry& r, std::int32_t* e) { return !r.CreateKey(kBad, e); }},
        {"ReadValue", [&](Win32Registry& r, std::int32_t* e) { return !r.ReadValue("", kBad, bytes, &type, e); }},
    };
    for (const RefusalCase& c : cases) {
        // A new object for each case starts with RegistryErrorNone, so the last error checked
        // below cannot be left over from the case before.
        Win32Registry reg;
        // Without this the calls would work below HKEY_LOCAL_MACHINE, the default root, and the
        // checks on the scratch key would prove nothing.
        reg.SetRootKey(scratch.Handle());
        // Initialised so that a slot which leaves the caller's error alone has -1 compared below,
        // not an indeterminate value.
        std::int32_t code = -1;
        EXPECT_TRUE(c.call(reg, &code)) << c.slot;
        EXPECT_EQ(code, RegistryErrorInvalidArgument) << c.slot;
        // The caller's variable and the object's last error are separate outputs, so both are
        // checked.
        EXPECT_EQ(reg.LastError(), RegistryErrorInvalidArgument) << c.slot;
    }
    // Nothing reached the root's default value or the key the valid half of a call named.
    DWORD valueType = 0;
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(scratch.Get(L"", L"", &valueType, &data));
    // "default" and its NUL are 8 units of 2 bytes, so 16 bytes mean that the value still has its
    // original length.
    EXPECT_EQ(data.size(), 16u);
    ASSERT_TRUE(scratch.Get(L"A", L"v", &valueType, &data));
    EXPECT_EQ(data.size(), 10u);
    // Compares 4 units, the first 8 of the 10 bytes; the other 2 are the NUL.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data.data()), 4), L"kept");
}

}  // namespace
