// The plug-in's own delay-import tables: the two closed libraries with their exact export names.
#include "delayload/tests/DelayImportCheck.h"
#include "delayload/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Checks the built plug-in as a file on disk: each library is given with the names that may be
// imported from it and, after them, the ones that must be.
TEST(PluginDelayImports, ClosedLibrariesWithExactNames) {
    const char* file = std::getenv("QVDL_PLUGIN_FILE");
    // Stops the test here, since the path below is built with strlen on this pointer.
    ASSERT_NE(nullptr, file) << "QVDL_PLUGIN_FILE names the plug-in beside the test";
    std::wstring path = ModuleFilePath(nullptr);
    // Swaps the file name at the end of the module path for the plug-in's. Each char is widened by
    // itself, which suits plain ASCII names.
    path = path.substr(0, path.find_last_of(L'\\') + 1) + std::wstring(file, file + std::strlen(file));

    // The names are compared as stored, decoration included: the @12 of a __stdcall export counts
    // its argument bytes, and the undecorated names stand beside it as they are.
    const std::set<std::string> core = {"KIV2RegisterPlugin", "KIV2RemovePlugin", "_KIV2ConfigureDriver@12",
                                        "_KIV2DelayLoadHelper@0"};
    const std::set<std::string> platform = {"QVKP_DelayLoadInitialize",
                                            "QVKP_InitializeScanningPlatformContext",
                                            "QVKP_UninitializeScanningPlatformContext",
                                            "QVKP_QueryUserData",
                                            "QVKP_ExecuteCommand",
                                            "QVKP_GetSettingInt",
                                            "QVKP_GetSettingString",
                                            "QVKP_GetSettingMultiString",
                                            "QVKP_QuerySettingValue",
                                            "QVKP_SetSettingInt",
                                            "QVKP_SetSettingString",
                                            "QVKP_FreeMemory"};
    // Only what the plug-in imports is there; its initialisation entries must be.
    EXPECT_TRUE(HasDelayImports(path, {{"kiv2_api32.dll", {core, {"_KIV2DelayLoadHelper@0"}}},
                                       {"kpapi32.dll", {platform, {"QVKP_DelayLoadInitialize"}}}}));
}

}  // namespace
