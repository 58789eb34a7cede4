/*
 * Runs HasDelayImports on two built modules, a test library and a test program, with the exact
 * list of libraries and decorated names each must delay-load. Passing the same set as allowed and
 * required leaves no room for an extra name or a missing one.
 */
#include "delayload/tests/DelayImportCheck.h"
#include "delayload/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds a path in the running program's own folder, whatever the current directory is.
std::wstring BesideTests(const std::wstring& file) {
    std::wstring path = ModuleFilePath(nullptr);
    // Adding 1 keeps the backslash; with none found, npos + 1 wraps to 0 and the file name stands
    // alone.
    return path.substr(0, path.find_last_of(L'\\') + 1) + file;
}

TEST(DelayImportDirectory, TestLibraryListsItsDescriptorsAndExactNames) {
    const std::set<std::string> inner = {"QvdlInnerFunction", "_QvdlInnerStdcall@4"};
    const std::set<std::string> kernel = {"QvdlNoSuchKernelFunction"};
    // The third field, alsoLoadTime, is true for kernel32.dll since the module may import it in
    // the ordinary way too.
    EXPECT_TRUE(HasDelayImports(TestLibrary(L"qvdl_nested.dll"), {{"qvdlt_inner_absent.dll", {inner, inner}},
                                                                  {"kernel32.dll", {kernel, kernel, true}}}));
}

TEST(DelayImportDirectory, TestProgramListsEveryLibraryItDelayLoads) {
    // Decoration is part of the name, and "#7" stands for an import by ordinal 7.
    const std::set<std::string> bound = {"QvdlInit", "QvdlInitCalls",    "QvdlAdd", "_QvdlStdcall@8",
                                         "#7",       "QvdlMissingExport"};
    const std::set<std::string> init = {"QvdlInit"};
    const std::set<std::string> nested = {"QvdlNestedInitMissingLibrary", "QvdlNestedInitMissingFunction"};
    const std::set<std::string> race = {"QvdlAdd"};
    const std::set<std::string> whole = {"QvdlInit", "QvdlAdd", "_QvdlStdcall@8", "#7"};
    const std::set<std::string> partial = {"QvdlInit", "QvdlMissingExport"};
    EXPECT_TRUE(
        HasDelayImports(BesideTests(L"delayload_prepare_test.exe"), {{"qvdlt_bound.dll", {bound, bound}},
                                                                     {"qvdlt_absent.dll", {init, init}},
                                                                     {"qvdlt_noentry.dll", {init, init}},
                                                                     {"qvdlt_nested.dll", {nested, nested}},
                                                                     {"qvdlt_race.dll", {race, race}},
                                                                     {"qvdlt_whole.dll", {whole, whole}},
                                                                     {"qvdlt_partial.dll", {partial, partial}}}));
}

}  // namespace
