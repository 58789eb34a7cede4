#pragma once
// A library file examined instead of loaded: whether the loader of a 32-bit x86 process would
// map it, whether it is a DLL, and which of the functions a module imports from it its export
// table lacks. Portable: the bytes come from the caller, and nothing is read past them.

#include <cstdint>
#include <string>
#include <vector>

namespace pefix {

struct LibraryExamination {
    std::string refused;               // why the loader would refuse the file; empty: a PE32 image for i386
    bool dll = false;                  // the file header marks it a DLL
    std::string exportProblem;         // why its export table cannot be read; empty when it can
    std::size_t namedExports = 0;      // functions it exports by name
    std::vector<std::string> missing;  // of the imports asked about, those it does not export, in order
};

// `imports` as a delay-import name table gives them (a name, or "#<ordinal>"). A file that is
// refused, or whose export table cannot be read, lacks every one of them.
[[nodiscard]] LibraryExamination ExamineLibrary(std::vector<std::uint8_t> bytes,
                                                const std::vector<std::string>& imports);

}  // namespace pefix
