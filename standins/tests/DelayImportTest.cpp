// Calls into both stand-ins through platform/'s delay-load import libraries, with a minimal
// resolver of this test's own standing in for the module's binder: every import is looked up
// by the name in the import name table, so a name that lost its decoration, or a stub reached
// through an __imp_ pointer, fails here.
#include <windows.h>
#include <delayimp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/KIV2Api.h"
#include "platform/KPApi.h"
#include "standins/tests/StandinTestSupport.h"

namespace {

// Supplies the helper that delay-load stubs call, binding each import on first use and recording
// the name it looked up. The first test checks that neither library is loaded yet; the second
// calls the imports and compares the recorded names with the expected set. Order matters, because
// a library loaded by one call stays loaded for the rest of the process. The mutex guards the
// recorded names, as a stub can be entered from any thread.
std::mutex g_mutex;
std::set<std::string> g_resolved;

template <typename T>
T at(RVA rva) {
    // The descriptor holds offsets from the image base, not pointers. The base used is that of the
    // program itself, so the import libraries have to be linked into the executable and not into a
    // DLL.
    return reinterpret_cast<T>(reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr)) + rva);
}

}  // namespace

// The stubs refer to this function by name, so its name, C linkage and signature have to stay as
// they are.
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot) {
    auto* module = at<HMODULE*>(descriptor->rvaHmod);
    // The handle is kept in the descriptor's own slot, so all imports of one library share a
    // single load.
    if (*module == nullptr) *module = LoadLibraryA(at<const char*>(descriptor->rvaDLLName));
    const auto* iat = at<FARPROC*>(descriptor->rvaIAT);
    const auto* names = at<const IMAGE_THUNK_DATA32*>(descriptor->rvaINT);
    // The address table and the name table run in parallel, so the position of the slot in one is
    // the index into the other: the third slot belongs to names[2].
    const IMAGE_THUNK_DATA32& entry = names[slot - iat];
    FARPROC target = nullptr;
    // An import by ordinal has no name to check; it leaves target null and ends in the exception
    // below.
    if (*module != nullptr && !IMAGE_SNAP_BY_ORDINAL32(entry.u1.Ordinal)) {
        const char* name = reinterpret_cast<const char*>(at<const IMAGE_IMPORT_BY_NAME*>(entry.u1.AddressOfData)->Name);
        target = GetProcAddress(*module, name);
        std::lock_guard<std::mutex> lock(g_mutex);
        // Recorded even when the lookup failed, so the set holds what was asked for and not just
        // what was found.
        g_resolved.insert(name);
    }
    // The stub jumps to whatever is returned, so a null would crash at address 0, far from the
    // cause.
    if (target == nullptr) RaiseException(0xC0FFEE01, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    *slot = target;
    // The stub continues into this address, which completes the first call; later calls find it in
    // the slot and don't come here.
    return target;
}

namespace {

// Registration needs a callback; this one answers 0 and clears both output words.
std::int32_t __stdcall onMessage(void*, std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t* out) {
    out[0] = out[1] = 0;
    return 0;
}

class DelayImport : public standin_test::StateDirectoryTest {};

}  // namespace

TEST_F(DelayImport, NothingIsBoundBeforeTheFirstCall) {
    // Runs first: the delay imports are the program's only references to the two libraries.
    EXPECT_EQ(GetModuleHandleW(L"kpapi32.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"kiv2_api32.dll"), nullptr);
}

// A name is recorded only once its import is called, so every function in the set at the end needs
// a call in this test.
TEST_F(DelayImport, EveryImportResolvesByItsExactNameAndKeepsTheStackBalanced) {
    EXPECT_EQ(KIV2DelayLoadHelper(), 0);
    KIV2RegistrationRecord record = KIV2Registration(onMessage, nullptr, nullptr);
    void* core = KIV2RegisterPlugin(&record);
    ASSERT_NE(core, nullptr);
    // The flag 1 as a uint 16, then an empty array: isolation on, no domains.
    const std::uint8_t bytes[] = {0xCD, 0x00, 0x01, 0x90};
    const KIV2Buffer blob{bytes, sizeof bytes};
    // Repeated: a stdcall/cdecl mix-up would move the stack pointer by 12 bytes per call.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(KIV2ConfigureDriver(core, 20101, &blob), 1);
    EXPECT_EQ(KIV2RemovePlugin(core), 0);

    EXPECT_EQ(QVKP_DelayLoadInitialize(), 0);
    QVKP_Parameters params{24, 2, kQVKPAsyncOption, this, nullptr, nullptr};
    void* context = nullptr;
    ASSERT_EQ(QVKP_InitializeScanningPlatformContext(&params, &context), 0);
    EXPECT_EQ(QVKP_QueryUserData(context), this);
    const char* sub = "{\"sub\":[]}";
    QVKP_SubscribeCommand subscribe{8, sub};
    EXPECT_EQ(QVKP_ExecuteCommand(context, 3, &subscribe, 8), 0);
    EXPECT_EQ(QVKP_UninitializeScanningPlatformContext(context), 0);
    EXPECT_EQ(QVKP_SetSettingInt("n", 3), 0);
    EXPECT_EQ(QVKP_SetSettingString("s", L"t"), 0);
    std::int32_t number = 0;
    EXPECT_EQ(QVKP_GetSettingInt("n", &number), 0);
    wchar_t* text = nullptr;
    ASSERT_EQ(QVKP_GetSettingString("s", &text), 0);
    // Blocks handed out by the getters go back through this call, whose first argument has to be
    // 0.
    EXPECT_EQ(QVKP_FreeMemory(0, text), 0);
    void* block = nullptr;
    // The setting holds a plain string, so reading it as a multi-string has to fail.
    EXPECT_NE(QVKP_GetSettingMultiString("s", &block), 0);
    char* json = nullptr;
    ASSERT_EQ(QVKP_QuerySettingValue("n", &json), 0);
    // The integer stored above comes back as JSON text.
    EXPECT_STREQ(json, "3");
    EXPECT_EQ(QVKP_FreeMemory(0, json), 0);

    std::lock_guard<std::mutex> lock(g_mutex);
    // Compared as a whole, so an extra name fails like a missing one. The number after @ is the
    // stdcall argument size in bytes: 12 for the three 4-byte arguments of KIV2ConfigureDriver.
    EXPECT_EQ(g_resolved, (std::set<std::string>{"KIV2RegisterPlugin", "KIV2RemovePlugin", "_KIV2ConfigureDriver@12",
                                                 "_KIV2DelayLoadHelper@0", "QVKP_DelayLoadInitialize",
                                                 "QVKP_InitializeScanningPlatformContext",
                                                 "QVKP_UninitializeScanningPlatformContext", "QVKP_QueryUserData",
                                                 "QVKP_ExecuteCommand", "QVKP_GetSettingInt", "QVKP_GetSettingString",
                                                 "QVKP_GetSettingMultiString", "QVKP_QuerySettingValue",
                                                 "QVKP_SetSettingInt", "QVKP_SetSettingString", "QVKP_FreeMemory"}));
}
