// A library examined from its bytes, as the installation check does instead of loading it: the
// loader's first refusals, the DLL mark, the export table (names, ordinals, gaps, damage), and
// the delay imports a module lists in its delay-import directory. On small images made for the
// purpose; built by the native check build.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "delayload/pefix/DelayImports.h"
#include "delayload/pefix/ExportTable.h"
#include "delayload/pefix/LibraryExamination.h"
#include "delayload/pefix/PeImage.h"
#include "delayload/tests/SyntheticLibraryImage.h"

using pefix_tests::BuildLibraryImage;
using pefix_tests::SyntheticExports;
using pefix_tests::SyntheticLibraryImage;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

namespace {

// The file offset of the synthetic library's export directory.
constexpr std::uint32_t kDirectory = pefix_tests::kExportSectionFileOffset;

// The order matters to the cases below: they erase or damage names by index, and the first name
// has ordinal 1, the fourth ordinal 4.
const Names kCore = {"KIV2RegisterPlugin", "KIV2RemovePlugin", "_KIV2ConfigureDriver@12", "_KIV2DelayLoadHelper@0"};

SyntheticExports CoreExports() {
    SyntheticExports exports;
    exports.names = kCore;
    return exports;
}

// One row of the table. The exports function changes the description before the image is built,
// while spoil damages the finished bytes, so spoil can create states the builder would not
// produce.
struct ExaminationCase {
    const char* label;
    std::function<void(SyntheticExports&)> exports;  // what the library exports
    // Null where the built image is used as it is.
    std::function<void(SyntheticLibraryImage&)> spoil;
    Names imports;  // asked about
    std::string refused;
    bool dll;
    // Compared as a prefix, so a message may go on with details; an empty text demands that no
    // problem is reported at all.
    std::string exportProblem;  // its start
    std::size_t namedExports;
    Names missing;
};

TEST(LibraryExamination, TellsWhatTheLoaderRefusesAndWhatTheExportTableLacks) {
    // In the ordinal case four named and two unnamed functions from base 1 give #1 to #6, so #0
    // and #7 are missing. The offsets start from a PE header at 0x80: 24 bytes of signature and
    // file header, then the optional header, whose directory list starts at 96 in PE32. For the
    // function table, 0x40000000 entries of 4 bytes come to 2 to the power 32, which a 32-bit
    // length would wrap to 0 and let pass.
    const ExaminationCase cases[] = {
        {"every import exported", [](SyntheticExports&) {}, nullptr, kCore, "", true, "", 4, {}},
        {"one import missing, named in the order asked",
         [](SyntheticExports& e) { e.names.erase(e.names.begin() + 2); },
         nullptr,
         kCore,
         "",
         true,
         "",
         3,
         {"_KIV2ConfigureDriver@12"}},
        {"names compare exactly: case and decoration count",
         [](SyntheticExports&) {},
         nullptr,
         {"kiv2registerplugin", "_KIV2ConfigureDriver", "KIV2RemovePlugin"},
         "",
         true,
         "",
         4,
         {"kiv2registerplugin", "_KIV2ConfigureDriver"}},
        {"ordinals: the base up to the last function, unnamed ones included",
         [](SyntheticExports& e) { e.unnamed = 2; },
         nullptr,
         {"#0", "#1", "#4", "#6", "#7", "#65536", "#", "#x"},
         "",
         true,
         "",
         4,
         {"#0", "#7", "#65536", "#", "#x"}},
        {"an executable image: not a DLL, exports still read",
         [](SyntheticExports& e) { e.dll = false; },
         nullptr,
         kCore,
         "",
         false,
         "",
         4,
         {}},
        {"no export directory: nothing exported",
         [](SyntheticExports&) {},
         [](SyntheticLibraryImage& l) { pefix_tests::Put32(l.image.bytes, 0x80 + 24 + 96, 0); },
         {"KIV2RegisterPlugin"},
         "",
         true,
         "",
         0,
         {"KIV2RegisterPlugin"}},
        {"a name whose ordinal leads past the functions is not exported",
         [](SyntheticExports&) {},
         [](SyntheticLibraryImage& l) {
             // The ordinal table follows 40 + 4 * 4 + 4 * 4 bytes; the second name's entry.
             pefix_tests::Put16(l.image.bytes, kDirectory + 72 + 2, 9);
         },
         kCore,
         "",
         true,
         "",
         3,
         {"KIV2RemovePlugin"}},
        {"a gap in the functions is not exported",
         [](SyntheticExports&) {},
         [](SyntheticLibraryImage& l) { pefix_tests::Put32(l.image.bytes, kDirectory + 40, 0); },
         {"KIV2RegisterPlugin", "#1", "#2"},
         "",
         true,
         "",
         3,
         {"KIV2RegisterPlugin", "#1"}},
        {"name table outside the image", [](SyntheticExports&) {},
         [](SyntheticLibraryImage& l) { pefix_tests::Put32(l.image.bytes, kDirectory + 32, 0x9000); }, kCore, "", true,
         "the export table's names at RVA 0x9000 lie outside the image's data", 0, kCore},
        {"a function table too long for its section", [](SyntheticExports&) {},
         [](SyntheticLibraryImage& l) { pefix_tests::Put32(l.image.bytes, kDirectory + 20, 0x40000000); }, kCore, "",
         true, "the export table's addresses at RVA 0x2028 lie outside", 0, kCore},
        {"an unterminated name", [](SyntheticExports& e) { e.names.back() = "Last"; },
         [](SyntheticLibraryImage& l) {
             // The last name is the last text of the section: fill the padding behind it.
             auto& b = l.image.bytes;
             // Walks back from the end of the file over the zero padding and over the name's own
             // terminator, stopping at its last letter. Afterwards no zero byte is left between
             // the name and the end of the data.
             for (std::size_t i = b.size() - 1; b[i] == 0; --i) b[i] = 'x';
         },
         kCore, "", true, "export name at RVA", 0, kCore},
        {"a PE32+ image", [](SyntheticExports&) {}, nullptr, kCore, "a PE32+ image, for 64-bit processes", false, "", 0,
         kCore},
        {"a PE32 image for another machine", [](SyntheticExports&) {},
         [](SyntheticLibraryImage& l) { pefix_tests::Put16(l.image.bytes, 0x80 + 4, 0x1c4); }, kCore,
         "built for machine 0x1c4, not i386", false, "", 0, kCore},
        {"not a PE image", [](SyntheticExports&) {}, [](SyntheticLibraryImage& l) { l.image.bytes.assign(64, 'a'); },
         kCore, "not a PE image (no MZ header)", false, "", 0, kCore},
        {"an empty file", [](SyntheticExports&) {}, [](SyntheticLibraryImage& l) { l.image.bytes.clear(); }, kCore,
         "not a PE image (no MZ header)", false, "", 0, kCore},
    };
    for (const ExaminationCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each row, so a change made by one case cannot leak into the next.
        SyntheticExports exports = CoreExports();
        c.exports(exports);
        pefix_tests::SyntheticOptions options;
        // The option hangs on the label text: rewording that label in the table would silently
        // build an ordinary PE32 image for the case.
        options.pe32plus = std::string(c.label) == "a PE32+ image";
        SyntheticLibraryImage library = BuildLibraryImage(exports, options);
        if (c.spoil) c.spoil(library);
        const pefix::LibraryExamination examination = pefix::ExamineLibrary(library.image.bytes, c.imports);
        EXPECT_EQ(examination.refused, c.refused);
        EXPECT_EQ(examination.dll, c.dll);
        // With an empty expectation this compares two empty strings and always holds, so the check
        // after it has to tell a problem from none.
        EXPECT_EQ(examination.exportProblem.substr(0, c.exportProblem.size()), c.exportProblem)
            << examination.exportProblem;
        EXPECT_EQ(examination.exportProblem.empty(), c.exportProblem.empty()) << examination.exportProblem;
        EXPECT_EQ(examination.namedExports, c.namedExports);
        // Compares order as well as content: missing imports are expected in the order they were
        // asked about.
        EXPECT_EQ(examination.missing, c.missing);
    }
}

// The plug-in's delay imports, as the check reads them from its file.
const std::vector<pefix_tests::SyntheticLibrary> kTwoLibraries = {
    {"kiv2_api32.dll", {"KIV2RegisterPlugin", "_KIV2ConfigureDriver@12"}},
    {"kpapi32.dll", {"QVKP_GetSettingInt"}},
};

// The synthetic image with its delay-import directory entry set to `rva` and `size`.
pefix::Image WithDirectory(std::uint32_t rva, std::uint32_t size, std::function<void(Bytes&)> spoil = nullptr) {
    // Each call builds its own image, so patches and spoiling stay with the one test that asked
    // for them.
    pefix_tests::SyntheticImage synthetic = pefix_tests::BuildImage(kTwoLibraries);
    // A directory entry is two 32-bit values, the RVA first and the size 4 bytes behind it.
    pefix_tests::Put32(synthetic.bytes, synthetic.directoryOffset, rva);
    pefix_tests::Put32(synthetic.bytes, synthetic.directoryOffset + 4, size);
    if (spoil) spoil(synthetic.bytes);
    // The image is parsed after all edits, so it reflects the patched directory and any spoiled
    // bytes.
    return pefix::Image(synthetic.bytes);
}

TEST(DelayImports, ReadsEachLibraryWithItsImportsThroughTheDirectory) {
    // A delay-load descriptor takes 32 bytes, so 96 covers the two libraries and the empty
    // descriptor that ends the array.
    const std::vector<pefix::DelayImportLibrary> libraries =
        pefix::ReadDelayImports(WithDirectory(pefix_tests::kSectionRva, 96));
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_EQ(libraries[0].library, "kiv2_api32.dll");
    ASSERT_EQ(libraries[0].imports.size(), 2u);
    EXPECT_EQ(libraries[0].imports[0].name, "KIV2RegisterPlugin");
    EXPECT_EQ(libraries[0].imports[1].name, "_KIV2ConfigureDriver@12");
    EXPECT_NE(libraries[0].imports[0].slot, 0u) << "the stub's address";
    EXPECT_EQ(libraries[1].library, "kpapi32.dll");
    ASSERT_EQ(libraries[1].imports.size(), 1u);
    EXPECT_EQ(libraries[1].imports[0].name, "QVKP_GetSettingInt");

    // An import by ordinal: the name table's entry with its top bit set.
    const pefix::Image ordinal = WithDirectory(pefix_tests::kSectionRva, 96, [](Bytes& b) {
        // Offset 16 of the first descriptor holds the RVA of its import name table.
        const std::uint32_t names = pefix_tests::Get32(b, pefix_tests::kSectionFileOffset + 16);
        // The RVA is turned into a file offset by taking off the section's RVA and adding its
        // place in the file. In 0x80000007 the top bit marks an ordinal and the low bits hold 7.
        pefix_tests::Put32(b, names - pefix_tests::kSectionRva + pefix_tests::kSectionFileOffset, 0x80000007u);
    });
    EXPECT_EQ(pefix::ReadDelayImports(ordinal)[0].imports[0].name, "#7");
}

TEST(DelayImports, RefusesADirectoryThatListsNoTerminatedArray) {
    // A size of 64 covers just the two filled descriptors, so no terminator is found within it. In
    // the last row 0xFFFFFFE0 + 0x40 is 0x100000020, which 32-bit arithmetic would wrap to the
    // harmless looking 0x20.
    const struct {
        const char* label;
        std::uint32_t rva, size;
        std::string message;
    } cases[] = {
        {"empty entry", 0, 0, "the delay-import directory is empty"},
        {"no size", pefix_tests::kSectionRva, 0, "the delay-import directory is empty"},
        {"size without the terminator", pefix_tests::kSectionRva, 64,
         "no empty descriptor ends the delay-import directory"},
        {"outside the sections", 0x9000, 96, "descriptor at RVA 0x9000 is not in the image's data"},
        {"size past 4 GiB from the start", 0xFFFFFFE0u, 0x40,
         "descriptor at RVA 0xffffffe0 is not in the image's data"},
    };
    for (const auto& c : cases) {
        try {
            const auto libraries = pefix::ReadDelayImports(WithDirectory(c.rva, c.size));
            // Reached only if nothing was thrown; the failure is recorded and the loop goes on to
            // the other rows.
            ADD_FAILURE() << c.label << ": accepted, " << libraries.size() << " libraries";
        } catch (const pefix::Failure& failure) {
            EXPECT_EQ(failure.message, c.message) << c.label;
        }
    }
    // Fewer than 14 directory entries: the image reads, the directory does not.
    pefix_tests::SyntheticImage synthetic = pefix_tests::BuildImage(kTwoLibraries);
    // Offset 92 of the optional header holds the number of directory entries. With 13 of them the
    // valid indexes are 0 to 12, and the delay-import directory has index 13.
    pefix_tests::Put32(synthetic.bytes, 0x80 + 24 + 92, 13);
    const pefix::Image image(synthetic.bytes);
    // An offset of 0 is how the image reports that it has no such entry; reading the imports then
    // throws.
    EXPECT_EQ(image.directoryOffset, 0u);
    EXPECT_THROW(static_cast<void>(pefix::ReadDelayImports(image)), pefix::Failure);
}

}  // namespace
