/*
 * Loads a module file with PeReader, reads its delay-import descriptors and compares them with a
 * map of expected libraries, returning at the first mismatch with a message naming it. The image
 * as a whole is checked first, then each descriptor on its own, then the expected libraries that
 * had no descriptor, and last the ordinary import table. Reader errors come back as text and end
 * the check, so later steps can rely on a loaded image and a filled entry list.
 */
#include "delayload/tests/DelayImportCheck.h"

#include "delayload/tests/PeReader.h"

#include <vector>

namespace {
// Cuts each wide character down to a char, so the result is right for ASCII text alone; it is used
// for the path in a message.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }
}  // namespace

testing::AssertionResult HasDelayImports(const std::wstring& path,
                                         const std::map<std::string, ExpectedLibrary>& expected) {
    PeReader reader;
    const std::string loadError = reader.Load(path);
    if (!loadError.empty()) return testing::AssertionFailure() << Narrow(path) << ": " << loadError;
    // The frame-based guard needs handlers of this module to be accepted.
    if (reader.DllCharacteristics() & IMAGE_DLLCHARACTERISTICS_NO_SEH)
        return testing::AssertionFailure() << "the image is marked NO_SEH";
    std::vector<DelayImportEntry> entries;
    const std::string readError = reader.ReadDelayImports(entries);
    if (!readError.empty()) return testing::AssertionFailure() << readError;

    // Serves twice: a failed insert below reveals a second descriptor for one library, and the
    // finished set shows which expected libraries never appeared.
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        // The map lookup is exact, so the case of a library name in the descriptor matters here,
        // unlike in the load-time comparison at the end.
        auto want = expected.find(entry.library);
        if (want == expected.end()) return testing::AssertionFailure() << "unexpected delay import " << entry.library;
        if (!seen.insert(entry.library).second)
            return testing::AssertionFailure() << "two descriptors for " << entry.library;
        if ((entry.attributes & 1) == 0)
            return testing::AssertionFailure() << entry.library << ": attribute bit 0 clear";
        if (entry.timeDateStamp != 0 || entry.boundTable != 0 || entry.unloadTable != 0)
            return testing::AssertionFailure() << entry.library << ": time stamp, bound or unload table set";
        if (!reader.IsWritable(entry.moduleHandleRva))
            return testing::AssertionFailure() << entry.library << ": module-handle slot not in a writable section";
        if (entry.addressTableEntries != entry.names.size())
            return testing::AssertionFailure() << entry.library << ": address and name tables differ in length";
        // Collects this descriptor's names, so that duplicates fail on insert and the required
        // names can be looked up once the loop is done.
        std::set<std::string> names;
        for (const auto& name : entry.names) {
            if (!want->second.allowed.count(name))
                return testing::AssertionFailure() << entry.library << ": unexpected import name \"" << name << "\"";
            if (!names.insert(name).second)
                return testing::AssertionFailure() << entry.library << ": \"" << name << "\" twice";
        }
        for (const auto& name : want->second.required)
            if (!names.count(name))
                return testing::AssertionFailure() << entry.library << ": missing import name \"" << name << "\"";
    }
    for (const auto& want : expected)
        if (!seen.count(want.first)) return testing::AssertionFailure() << "no delay import of " << want.first;
    // A delay-loaded library must not also be bound at load time (a call through an __imp_
    // pointer declared dllimport would put it there).
    for (const auto& library : reader.ImportedLibraries())
        for (const auto& want : expected)
            if (_stricmp(library.c_str(), want.first.c_str()) == 0 && !want.second.alsoLoadTime)
                return testing::AssertionFailure() << library << " is also a load-time import";
    return testing::AssertionSuccess();
}
