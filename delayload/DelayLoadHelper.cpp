// The routine that dlltool's delay-load stubs call, so that every delay-loaded import of the
// module binds through BindDelayLoadImport. Defining it here keeps the toolchain's own routine,
// which would fall back to the default library search, out of the link; the library's link
// options require this definition, so its object is always linked.

#include "delayload/DelayLoadBinding.h"

extern "C" FARPROC WINAPI __delayLoadHelper2(const qv::delayload::DelayLoadDescriptor* descriptor,
                                             FARPROC* importSlot) {
    return qv::delayload::BindDelayLoadImport(descriptor, importSlot);
}

// dlltool puts each library's descriptor into a section ".text$2", and ld sorts the ".text$*"
// sections by name: this empty descriptor follows the last of them and ends the array that the
// post-link step records as the delay-import directory.
asm(R"(
    .section ".text$2~", "dr"
    .balign 4
    .space 32
    .text
)");
