// Bytes → the post-link tool's linker map reader, PE image reader and fix, in memory. The tool's
// input comes from the build, but no map or image may make it read out of bounds (the address
// sanitizer watches every read). Input: the map text, a NUL byte, the image's bytes (no NUL: all
// map, no image). When the fix succeeds, checked:
// - the directory entry holds the reported RVA and size, the size counting the map's descriptors
//   and the terminator;
// - no byte changed but the entry's 8 and, when the image carried a checksum, the checksum's 4,
//   which then is the image's checksum;
// - a second run on the result that succeeds reports the same and leaves the bytes unchanged, and
//   the delay-import directory it wrote reads back as those libraries, every import with a stub.
// Whatever the fix says, the same image examined as a library for the delay imports it lists (or
// a fixed pair when it lists none): the imports it lacks are the ones asked about, in order; all
// of them when the loader would refuse it or its export table cannot be read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "delayload/pefix/DelayImportDirectory.h"
#include "delayload/pefix/DelayImports.h"
#include "delayload/pefix/LibraryExamination.h"
#include "delayload/pefix/LinkerMap.h"
#include "delayload/pefix/PeImage.h"
#include "fuzz/FuzzCheck.h"

namespace {

bool Within(std::size_t at, std::uint32_t start, std::uint32_t length) { return at >= start && at - start < length; }

// `missing` is `asked` with some entries left out, the order kept.
bool IsSubsequence(const std::vector<std::string>& missing, const std::vector<std::string>& asked) {
    std::size_t at = 0;
    for (const std::string& import : asked)
        if (at < missing.size() && missing[at] == import) ++at;
    return at == missing.size();
}

void ExamineAsLibrary(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> asked;
    try {
        const pefix::Image image(bytes);
        for (const auto& library : pefix::ReadDelayImports(image))
            for (const auto& import : library.imports) asked.push_back(import.name);
    } catch (const pefix::Failure&) {}
    if (asked.empty()) asked = {"KIV2RegisterPlugin", "#1"};
    const pefix::LibraryExamination examination = pefix::ExamineLibrary(bytes, asked);
    FUZZ_CHECK(IsSubsequence(examination.missing, asked), "missing imports are not the ones asked, in order");
    if (!examination.refused.empty() || !examination.exportProblem.empty()) {
        FUZZ_CHECK(examination.missing == asked, "a refused or unreadable library lacks every import");
        FUZZ_CHECK(examination.namedExports == 0, "exports counted for a library that cannot be read");
    }
    if (!examination.refused.empty()) FUZZ_CHECK(!examination.dll, "a refused file called a DLL");
}

void CheckDirectoryReadsBack(const pefix::Image& image, const pefix::DelayImportDirectory& directory) {
    std::string libraries;
    for (const auto& library : pefix::ReadDelayImports(image)) {
        libraries += (libraries.empty() ? "" : ", ") + library.library;
        for (const auto& import : library.imports) FUZZ_CHECK(import.slot != 0, "an import without a stub");
    }
    FUZZ_CHECK(libraries == directory.libraries, "the directory reads back as %s", libraries.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* split = std::find(data, data + size, 0);
    const std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(split - data));
    const std::vector<std::uint8_t> original(split == data + size ? split : split + 1, data + size);
    ExamineAsLibrary(original);

    pefix::MapContents map;
    try {
        std::istringstream in(text);
        map = pefix::ReadMap(in);
    } catch (const std::exception&) {
        return 0;  // an address beyond 64 bits
    }
    FUZZ_CHECK(std::is_sorted(map.descriptors.begin(), map.descriptors.end()) &&
                   std::adjacent_find(map.descriptors.begin(), map.descriptors.end()) == map.descriptors.end(),
               "descriptor addresses not ascending and distinct");

    try {
        pefix::Image image(original);
        const bool carriesChecksum = image.Read32(image.checksumOffset) != 0;
        const pefix::DelayImportDirectory directory = pefix::FixDelayImportDirectory(image, map);

        FUZZ_CHECK(image.Read32(image.directoryOffset) == directory.rva, "entry RVA");
        FUZZ_CHECK(image.Read32(image.directoryOffset + 4) == directory.size, "entry size");
        FUZZ_CHECK(directory.size == (map.descriptors.size() + 1) * pefix::kDescriptorSize,
                   "size %u for %zu descriptors", directory.size, map.descriptors.size());
        FUZZ_CHECK(image.bytes.size() == original.size(), "the image changed its size");
        for (std::size_t at = 0; at < original.size(); ++at) {
            if (Within(at, image.directoryOffset, 8) || (carriesChecksum && Within(at, image.checksumOffset, 4)))
                continue;
            FUZZ_CHECK(image.bytes[at] == original[at], "byte %zu changed", at);
        }
        if (carriesChecksum)
            FUZZ_CHECK(image.Read32(image.checksumOffset) == pefix::Checksum(image), "checksum not the image's");

        pefix::Image again(image.bytes);
        pefix::DelayImportDirectory second;
        try {
            second = pefix::FixDelayImportDirectory(again, map);
        } catch (const pefix::Failure&) {
            return 0;  // the first run's writes changed what the checks read (headers inside a section)
        }
        FUZZ_CHECK(second.rva == directory.rva && second.size == directory.size &&
                       second.libraries == directory.libraries,
                   "a second run reports otherwise");
        FUZZ_CHECK(again.bytes == image.bytes, "a second run changed the image");
        CheckDirectoryReadsBack(again, second);
    } catch (const pefix::Failure&) {}
    return 0;
}
