// Fixture of the post-link tool: reaches a delay-loaded function only through its import slot,
// so ld drops the stub and the slot holds 0. The tool must refuse the image.
#include <windows.h>
extern "C" FARPROC OnlySlot __asm__("__imp__QvdlInit");
extern "C" FARPROC QvdlOnlySlotEntry() { return OnlySlot; }
