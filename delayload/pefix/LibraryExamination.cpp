/*
 * Judges a library from its bytes alone: Image parses the headers, Refusal tests the image kind
 * and machine, and ExportTable is asked about each import. A Failure from these readers becomes
 * text in the result instead of reaching the caller.
 */
#include "delayload/pefix/LibraryExamination.h"

#include "delayload/pefix/ExportTable.h"
#include "delayload/pefix/PeImage.h"

namespace pefix {
namespace {

// What the loader of a 32-bit x86 process checks first; the rest of the headers it is left to.
std::string Refusal(const Image& image) {
    if (image.magic != kMagicPe32) return "a PE32+ image, for 64-bit processes";
    if (image.machine != kMachineI386) return "built for machine " + Hex(image.machine) + ", not i386";
    return std::string();
}

}  // namespace

LibraryExamination ExamineLibrary(std::vector<std::uint8_t> bytes, const std::vector<std::string>& imports) {
    LibraryExamination examination;
    // Everything counts as missing until the export table has been read, so the early return and
    // both handlers leave the full list.
    examination.missing = imports;
    try {
        const Image image(std::move(bytes));
        examination.refused = Refusal(image);
        if (!examination.refused.empty()) return examination;
        examination.dll = (image.characteristics & kFileIsDll) != 0;
        // The inner handler keeps an unreadable export table apart from a refused file: `refused`
        // stays empty and `dll` keeps its value.
        try {
            const ExportTable exports(image);
            examination.namedExports = exports.NamedCount();
            examination.missing.clear();
            for (const std::string& import : imports)
                if (!exports.Exports(import)) examination.missing.push_back(import);
        } catch (const Failure& failure) {
            examination.exportProblem = failure.message;
        }
    } catch (const Failure& failure) {
        examination.refused = failure.message;
    }
    return examination;
}

}  // namespace pefix
