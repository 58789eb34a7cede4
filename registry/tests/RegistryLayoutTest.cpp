// The virtual slot order of Registry and Win32Registry is part of the binary layout: a class
// built against it elsewhere calls by slot number. With the Itanium C++ ABI of MinGW the
// virtual destructor fills two table entries, so slot n (n >= 1) is table index n + 1, and a
// pointer to a virtual member holds 1 + the byte offset of its entry.

#include "registry/Win32Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace qv::registry;

namespace {

// Recovers the table index from a pointer to a virtual member by taking off the 1 and dividing by
// the entry size. For SetRootKey, slot 22, a 64-bit build holds 1 + 23 * 8 = 185, and (185 - 1) /
// 8 gives 23. It is meaningful for virtual members only, as a pointer to an ordinary member holds
// a code address.
template <typename Pointer>
std::uintptr_t TableIndex(Pointer member) {
    // Under this ABI a member pointer is two words, the second being an adjustment of this. Only
    // the first is needed, so the type must be at least one word long.
    static_assert(sizeof(member) >= sizeof(std::uintptr_t), "unexpected member pointer layout");
    std::uintptr_t raw = 0;
    // The language has no cast from a member pointer to an integer, so the bytes are copied
    // instead.
    std::memcpy(&raw, &member, sizeof(raw));
    return (raw - 1) / sizeof(void*);
}

using S = const std::string&;
using W = const std::wstring&;
using E = std::int32_t*;
using R = Win32Registry;
using NL = Registry::NarrowList;
using WL = Registry::WideList;
using B = Registry::Bytes;
using U32 = std::uint32_t;
using U64 = std::uint64_t;

// The static_cast picks one overload by its exact signature, so a changed parameter or a lost
// const stops the build before the test can run. The commas in a signature do not split the
// macro's arguments, because they stand inside parentheses.
#define SLOT(n, signature, name)                                                                                       \
    { n, TableIndex(static_cast<signature>(&R::name)), #name }

TEST(RegistryLayout, VirtualSlotsInTheirOrder) {
    // Rows for slots 1 to 22 also go through Win32Registry. An override reuses the entry of the
    // method it overrides, so these rows give the interface's positions too.
    const struct {
        unsigned slot;
        std::uintptr_t index;
        const char* name;
    } slots[] = {
        SLOT(1, U32(R::*)(S, E), CountSubKeys),
        SLOT(2, std::string(R::*)(S, U32, E), GetSubKeyPath),
        SLOT(3, U32(R::*)(S, NL&, E), EnumSubKeys),
        SLOT(4, U32(R::*)(S, E), CountValues),
        SLOT(5, U32(R::*)(S, NL&, E), EnumValues),
        SLOT(6, bool(R::*)(S, S, E), CreateSubKey),
        SLOT(7, bool(R::*)(S, S, E), DeleteSubKey),
        SLOT(8, bool(R::*)(S, S, std::string&, E), ReadString),
        SLOT(9, bool(R::*)(S, S, S, E), WriteString),
        SLOT(10, bool(R::*)(S, S, std::wstring&, E), ReadString),
        SLOT(11, bool(R::*)(S, S, W, E), WriteString),
        SLOT(12, bool(R::*)(S, S, B&, E), ReadBinary),
        SLOT(13, bool(R::*)(S, S, const B&, E), WriteBinary),
        SLOT(14, bool(R::*)(S, S, U32*, E), ReadDword),
        SLOT(15, bool(R::*)(S, S, U32, E), WriteDword),
        SLOT(16, bool(R::*)(S, S, NL&, E), ReadMultiString),
        SLOT(17, bool(R::*)(S, S, const NL&, E), WriteMultiString),
        SLOT(18, bool(R::*)(S, S, E), DeleteValue),
        SLOT(19, bool(R::*)(S, S, E), CopyKey),
        SLOT(20, bool(R::*)(S, S, S, S, E), CopyValue),
        SLOT(21, bool(R::*)(S, S, E), DeleteKeyTree),
        SLOT(22, void(R::*)(HKEY), SetRootKey),
        SLOT(23, U32(R::*)(S, S, E), GetValueType),
        SLOT(24, U32(R::*)(W, W, E), GetValueType),
        SLOT(25, bool(R::*)(W, W, std::string&, E), ReadString),
        SLOT(26, bool(R::*)(W, W, std::wstring&, E), ReadString),
        SLOT(27, bool(R::*)(W, W, S, E), WriteString),
        SLOT(28, bool(R::*)(W, W, W, E), WriteString),
        SLOT(29, bool(R::*)(W, W, U32*, E), ReadDword),
        SLOT(30, bool(R::*)(W, W, U32, E), WriteDword),
        SLOT(31, bool(R::*)(S, S, U64*, E), ReadQword),
        SLOT(32, bool(R::*)(W, W, U64*, E), ReadQword),
        SLOT(33, bool(R::*)(S, S, U64, E), WriteQword),
        SLOT(34, bool(R::*)(W, W, U64, E), WriteQword),
        SLOT(35, bool(R::*)(W, W, WL&, E), ReadMultiString),
        SLOT(36, bool(R::*)(W, W, const WL&, E), WriteMultiString),
        SLOT(37, bool(R::*)(W, W, B&, E), ReadBinary),
        SLOT(38, bool(R::*)(W, W, const B&, E), WriteBinary),
        SLOT(39, bool(R::*)(W, W, E), DeleteValue),
        SLOT(40, bool(R::*)(S, E), KeyExists),
        SLOT(41, bool(R::*)(W, E), KeyExists),
        SLOT(42, bool(R::*)(S, S, E), SubKeyExists),
        SLOT(43, bool(R::*)(W, W, E), SubKeyExists),
        SLOT(44, bool(R::*)(W, W, E), CreateSubKey),
        SLOT(45, bool(R::*)(W, W, E), DeleteSubKey),
        SLOT(46, bool(R::*)(S, E), DeleteKey),
        SLOT(47, bool(R::*)(W, E), DeleteKey),
        SLOT(48, bool(R::*)(S, E), CreateKey),
        SLOT(49, bool(R::*)(W, E), CreateKey),
        SLOT(50, bool(R::*)(W, W, E), DeleteKeyTree),
        SLOT(51, U32(R::*)(W, WL&, E), EnumSubKeys),
        SLOT(52, U32(R::*)(W, WL&, E), EnumValues),
        SLOT(53, bool(R::*)(W, W, E), CopyKey),
        SLOT(54, bool(R::*)(W, W, W, W, E), CopyValue),
        SLOT(55, void(R::*)(U32), SetViewFlags),
        SLOT(56, RegistryError(R::*)() const, LastError),
        SLOT(57, bool(R::*)(S, S, B&, U32*, E), ReadValue),
        SLOT(58, bool(R::*)(W, W, B&, U32*, E), ReadValue),
    };
    // Checks the table itself first: the slot numbers must run 1, 2, 3 without a gap or a repeat,
    // so a row dropped from the middle or pasted twice is reported as a mistake in the test.
    unsigned expected = 1;
    for (const auto& s : slots) {
        EXPECT_EQ(s.slot, expected++) << "table of this test";
        // The destructor pair occupies indexes 0 and 1, so slot 1 is expected at 2 and slot 58 at
        // 59. If one virtual is inserted, the rows after it fail together, and the first failing
        // name shows where the shift begins.
        EXPECT_EQ(s.index, s.slot + 1u) << "slot " << s.slot << " " << s.name;
    }
    // The interface's own slots are the same entries.
    EXPECT_EQ(TableIndex(static_cast<void (Registry::*)(HKEY)>(&Registry::SetRootKey)), 23u);
    // Slots 1 and 22 are the two ends of the interface's range. With both in place, a virtual
    // added between them in Registry would show up as a shifted SetRootKey.
    EXPECT_EQ(TableIndex(static_cast<U32 (Registry::*)(S, E)>(&Registry::CountSubKeys)), 2u);
}

}  // namespace
