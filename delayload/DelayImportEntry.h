#pragma once
// The entry a preparation takes: the current value of a delay-loaded function's import slot.
//
// GNU ld drops the stub of an import that the module reaches only through its __imp_ slot; the
// slot of a delay-load import then holds 0 instead of leading to the stub, and a preparation
// with it fails as "no entry". Taking the function's address here keeps the stub linked.
//
//   extern "C" FARPROC KIV2DelayLoadHelperSlot __asm__("__imp__KIV2DelayLoadHelper@0");
//   PrepareDelayLoad(name, DelayImportEntry(&KIV2DelayLoadHelper, KIV2DelayLoadHelperSlot), &error);

#include <windows.h>

namespace qv::delayload {

template <typename Function>
[[nodiscard]] FARPROC DelayImportEntry(Function* function, const volatile FARPROC& slot) {
    asm volatile("" : : "r"(function));
    return slot;
}

}  // namespace qv::delayload
