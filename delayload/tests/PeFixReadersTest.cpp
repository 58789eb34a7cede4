// The post-link tool's readers and its fix, in memory, on small images made for the purpose: what
// it writes, and every way it refuses an image or a map. Built by the native check build (the tool
// itself runs on the build machine).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "delayload/pefix/DelayImportDirectory.h"
#include "delayload/pefix/LinkerMap.h"
#include "delayload/pefix/PeImage.h"
#include "delayload/tests/SyntheticPeImage.h"

using pefix_tests::BuildImage;
using pefix_tests::SyntheticImage;
using pefix_tests::SyntheticLibrary;
using pefix_tests::SyntheticOptions;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The order and the names are part of what the tests expect: the joined library text is
// "kiv2_api32.dll, kpapi32.dll", and the test for a missing stub spoils index 1 and looks for
// kpapi32.dll in the message. One import carries a decorated name, so both plain and decorated
// names go through the fix.
const std::vector<SyntheticLibrary> kTwoLibraries = {
    {"kiv2_api32.dll", {"KIV2RegisterPlugin", "_KIV2ConfigureDriver@12"}},
    {"kpapi32.dll", {"QVKP_GetSettingInt"}},
};

// The refusals use three, so that one can go missing from the middle of the array.
const std::vector<SyntheticLibrary> kThreeLibraries = {
    {"kiv2_api32.dll", {"KIV2RegisterPlugin"}},
    {"kpapi32.dll", {"QVKP_GetSettingInt"}},
    {"third.dll", {"Third"}},
};

// Feeds the text to the reader through a string stream, so no map file is needed on disk.
// Exceptions from the reader pass straight through to the calling test.
pefix::MapContents Map(const std::string& text) {
    std::istringstream in(text);
    return pefix::ReadMap(in);
}

// The fix applied to a copy of the image; the bytes afterwards.
Bytes Fixed(const SyntheticImage& synthetic, pefix::DelayImportDirectory* directory = nullptr) {
    pefix::Image image(synthetic.bytes);
    // Nothing is caught here. The refusal tests rely on a Failure leaving this function, and in
    // that case the caller's directory is not written.
    const pefix::DelayImportDirectory result = pefix::FixDelayImportDirectory(image, Map(synthetic.map));
    if (directory) *directory = result;
    return image.bytes;
}

// The reference sum: the file with its checksum field zeroed, as 16-bit words, plus its length.
std::uint32_t ReferenceChecksum(Bytes b, std::uint32_t field) {
    // The length is taken before the padding byte is added, so an odd-sized file counts its real
    // size. The vector is passed by value, which keeps the zeroed field and the padding out of the
    // caller's bytes.
    const auto length = static_cast<std::uint32_t>(b.size());
    pefix_tests::Put32(b, field, 0);
    if (b.size() % 2) b.push_back(0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 2) {
        sum += b[i] | b[i + 1] << 8;
        // Folds the carry back into the low 16 bits after each word, for example 0xffff + 0x0002 =
        // 0x10001 becomes 0x0002. One fold is enough, because two values of at most 0xffff add up
        // to at most 0x1fffe, which folds to 0xffff.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return sum + length;
}

// Compares the whole file with the input plus two patched fields, so a stray write anywhere fails
// the test, not just a wrong directory entry.
TEST(PeFixReaders, PointsTheDirectoryAtTheDescriptorArrayAndChangesNothingElse) {
    struct Case {
        const char* label;
        SyntheticOptions options;
    };
    // The first option is the PE header's file offset, the second selects PE32+. The layouts
    // differ in where the directory entry lies, so the expected bytes below use the offset that
    // the builder reports.
    const Case cases[] = {
        {"PE32", {}},
        {"PE32+", {0x80, true}},
        {"PE header at an odd offset", {0x81}},
    };
    for (const Case& c : cases) {
        const SyntheticImage synthetic = BuildImage(kTwoLibraries, c.options);
        pefix::DelayImportDirectory directory;
        const Bytes fixed = Fixed(synthetic, &directory);
        EXPECT_EQ(directory.rva, 0x1000u) << c.label;
        // A descriptor is 32 bytes, and the empty one that ends the array counts too: (2 + 1) * 32
        // = 96.
        EXPECT_EQ(directory.size, 96u) << c.label << ": two descriptors and the terminator";
        EXPECT_EQ(directory.libraries, "kiv2_api32.dll, kpapi32.dll") << c.label;
        // The entry is two 32-bit values, the RVA and then the size. Both are written into a copy
        // of the untouched input.
        Bytes expected = synthetic.bytes;
        pefix_tests::Put32(expected, synthetic.directoryOffset, 0x1000);
        pefix_tests::Put32(expected, synthetic.directoryOffset + 4, 96);
        EXPECT_EQ(fixed, expected) << c.label << ": no checksum, so only the directory entry changes";
    }
}

TEST(PeFixReaders, RecomputesAChecksumTheImageCarriesAndASecondRunChangesNothing) {
    // The checksum field lies 88 bytes after the start of the PE header, here at 0xd8, 0xd9 and
    // 0xdb. At the odd offsets its four bytes are spread over three 16-bit words, so a sum that
    // merely skips two words would come out wrong.
    for (std::uint32_t peOffset : {0x80u, 0x81u, 0x83u}) {
        SyntheticOptions options;
        options.peOffset = peOffset;
        // Nonzero, so the image counts as carrying a checksum, unlike the images in the test
        // above, whose checksum field must stay as it is.
        options.checksum = 0x12345;
        SyntheticImage synthetic = BuildImage(kTwoLibraries, options);
        const Bytes fixed = Fixed(synthetic);
        EXPECT_EQ(pefix_tests::Get32(fixed, synthetic.checksumOffset),
                  ReferenceChecksum(fixed, synthetic.checksumOffset))
            << "PE header at " << peOffset;
        // The second run starts from the first run's output, with the directory entry and the
        // checksum already filled in, and uses the same map.
        synthetic.bytes = fixed;
        EXPECT_EQ(Fixed(synthetic), fixed) << "PE header at " << peOffset;
    }
}

struct RefusalCase {
    const char* label;
    // Gets the image and its map together, so a case can damage either one.
    std::function<void(SyntheticImage&)> spoil;
    std::string message;  // the start of the Failure's message
};

TEST(PeFixReaders, RefusesImagesAndMapsItCannotVouchFor) {
    // Being constexpr, it can be used in the lambdas below without a capture. With three libraries
    // the terminator starts at descriptor + 96, which is RVA 0x1060. Fields are 32-bit and counted
    // from 0, so descriptor + 12 is field 3.
    constexpr std::uint32_t descriptor = pefix_tests::kSectionFileOffset;  // the first descriptor's file offset
    // The literal offsets hold for the default options only: PE32 with the PE header at 0x80. The
    // optional header starts 24 bytes after that, and its directory count is at +92. A count of 13
    // leaves indexes 0 to 12, one short of the delay-import entry at index 13.
    const RefusalCase cases[] = {
        {"empty file", [](SyntheticImage& s) { s.bytes.clear(); }, "not a PE image (no MZ header)"},
        {"no MZ", [](SyntheticImage& s) { s.bytes[1] = 'X'; }, "not a PE image (no MZ header)"},
        {"PE offset past the end", [](SyntheticImage& s) { pefix_tests::Put32(s.bytes, 0x3c, 0xFFFFFFF0u); },
         "truncated image (offset 0xfffffff0)"},
        {"no PE signature", [](SyntheticImage& s) { s.bytes[0x80] = 'Q'; }, "not a PE image (no PE signature)"},
        {"unknown magic", [](SyntheticImage& s) { pefix_tests::Put16(s.bytes, 0x80 + 24, 0x107); },
         "unknown optional header magic 0x107"},
        {"thirteen directories", [](SyntheticImage& s) { pefix_tests::Put32(s.bytes, 0x80 + 24 + 92, 13); },
         "the image has no delay-import directory entry"},
        {"section table past the end", [](SyntheticImage& s) { pefix_tests::Put16(s.bytes, 0x80 + 4 + 2, 100); },
         "truncated image"},
        {"map without descriptors", [](SyntheticImage& s) { s.map = " .text$2~ 0x10003800 0x20 x.obj\n"; },
         "the linker map lists no delay-load descriptors"},
        {"helper not linked", [](SyntheticImage& s) { s.map = s.map.substr(s.map.find('\n') + 1); },
         "the project's delay-load helper is not linked in"},
        {"descriptor below the image base",
         [](SyntheticImage& s) { s.map += "  0x00000010  __DELAY_IMPORT_DESCRIPTOR_low\n"; },
         "descriptor symbol at 0x10 lies outside the image"},
        {"descriptor outside the sections",
         [](SyntheticImage& s) { s.map += "  0x10009000  __DELAY_IMPORT_DESCRIPTOR_far\n"; },
         "descriptor at RVA 0x9000 is not in the image's data"},
        {"descriptors not one array",
         [](SyntheticImage& s) {
             // Cuts the whole map line of the middle library, from just after the previous line
             // end through its own. Descriptors at RVA 0x1000 and 0x1040 remain, hence the gap
             // reported after 0x1000.
             const std::size_t line = s.map.find("__DELAY_IMPORT_DESCRIPTOR_kpapi32_dll");
             const std::size_t start = s.map.rfind('\n', line) + 1;
             s.map.erase(start, s.map.find('\n', line) + 1 - start);
         },
         "the delay-load descriptors are not one array (gap after RVA 0x1000)"},
        {"no terminator", [](SyntheticImage& s) { s.bytes[descriptor + 96 + 7] = 1; },
         "no empty descriptor ends the array at RVA 0x1060"},
        {"absolute addresses", [](SyntheticImage& s) { s.bytes[descriptor] = 0; },
         "descriptor at RVA 0x1000 lacks relative addresses"},
        {"table outside the image", [](SyntheticImage& s) { pefix_tests::Put32(s.bytes, descriptor + 12, 0x7000); },
         "descriptor at RVA 0x1000: field 3 points outside the image"},
        {"section data past 4 GiB, which a 32-bit offset would wrap to the file's start",
         [](SyntheticImage& s) {
             // The section table follows the 4-byte signature, the 20-byte file header and the
             // 224-byte PE32 optional header. The new virtual range, 0xB00 to 0x1400, still covers
             // the descriptors, so only the file offset is out of reach.
             const std::uint32_t section = 0x80 + 24 + 224;
             pefix_tests::Put32(s.bytes, section + 8, 0x900);         // virtual size
             pefix_tests::Put32(s.bytes, section + 12, 0xB00);        // virtual address: RVA 0x1000 is 0x500 in
             pefix_tests::Put32(s.bytes, section + 16, 0x900);        // raw size
             pefix_tests::Put32(s.bytes, section + 20, 0xFFFFFF00u);  // + 0x500 = 0x400 after a 32-bit wrap
         },
         "descriptor at RVA 0x1000 is not in the image's data"},
        {"library name unterminated",
         [](SyntheticImage& s) {
             // Points the first descriptor's name at the last four bytes of the section, RVA
             // 0x13fc. The loop then fills the last four bytes of the file with 'x', so no zero
             // byte is found before the data runs out.
             pefix_tests::Put32(s.bytes, descriptor + 4, pefix_tests::kSectionRva + pefix_tests::kSectionSize - 4);
             for (std::size_t i = s.bytes.size() - 4; i < s.bytes.size(); ++i) s.bytes[i] = 'x';
         },
         "library name at RVA 0x13fc is not a terminated text"},
    };
    for (const RefusalCase& c : cases) {
        // A fresh image for each case, so that damage from one case does not reach the next.
        SyntheticImage synthetic = BuildImage(kThreeLibraries);
        c.spoil(synthetic);
        try {
            Fixed(synthetic);
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const pefix::Failure& failure) {
            // Only the start is compared, because some messages go on with details such as an
            // offset. The full message is printed on a mismatch. A message shorter than the
            // expected text also fails.
            EXPECT_EQ(failure.message.substr(0, c.message.size()), c.message) << c.label << ": " << failure.message;
        }
    }
}

TEST(PeFixReaders, RefusesAnImportWithoutAStub) {
    // A copy, since the shared list is const and other tests use it.
    std::vector<SyntheticLibrary> libraries = kTwoLibraries;
    libraries[1].stubs = false;
    try {
        Fixed(BuildImage(libraries));
        ADD_FAILURE() << "accepted";
    } catch (const pefix::Failure& failure) {
        // The whole message is compared here, so the library, the import and the advice in
        // brackets must all match.
        EXPECT_EQ(failure.message, "kpapi32.dll: import \"QVKP_GetSettingInt\" has no stub (only its __imp_ slot is "
                                   "referenced; take the function's address too)");
    }
}

TEST(LinkerMap, TakesDescriptorSymbolsFromTwoFieldLinesOnly) {
    // The addresses are out of order and 0x6b8c2000 appears twice, under names with two and three
    // leading underscores. Each rejected line has an address of its own, so accepting one by
    // mistake would show up as an extra entry. The last line has no line end and must not upset
    // the reader.
    const pefix::MapContents map =
        Map(" .text$2~       0x6b8c5000       0x20 libqv_delayload.a(DelayLoadHelper.cpp.obj)\n"
            "                0x6b8c2020                __DELAY_IMPORT_DESCRIPTOR_kpapi32_dll\n"
            "                0x6b8c2000                __DELAY_IMPORT_DESCRIPTOR_kiv2_api32_dll\n"
            "                0x6b8c2000                ___DELAY_IMPORT_DESCRIPTOR_kiv2_api32_dll\n"
            " .idata$2       0x6b8c2040       0x14 __DELAY_IMPORT_DESCRIPTOR_three_fields\n"
            "                6b8c2060                  __DELAY_IMPORT_DESCRIPTOR_no_0x\n"
            "                0x6b8c2080                x__DELAY_IMPORT_DESCRIPTOR_prefixed\n"
            "                0x6b8c20a0                DELAY_IMPORT_DESCRIPTOR_no_underscore\n"
            "no line end at the end: 0x1");
    EXPECT_TRUE(map.helperLinked);
    EXPECT_EQ(map.descriptors, (std::vector<std::uint64_t>{0x6b8c2000, 0x6b8c2020})) << "sorted, without duplicates";

    // An empty map is not an error for the reader itself; refusing it is left to the fix.
    EXPECT_FALSE(Map("").helperLinked);
    EXPECT_TRUE(Map("").descriptors.empty());
    // The address does not fit in 64 bits. The reader must throw instead of cutting it short, and
    // the exception is std::out_of_range, not pefix::Failure.
    EXPECT_THROW(Map("  0x1ffffffffffffffff  __DELAY_IMPORT_DESCRIPTOR_x\n"), std::out_of_range);
}

}  // namespace
