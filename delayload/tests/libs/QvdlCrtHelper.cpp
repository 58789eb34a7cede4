// Fixture of the post-link tool: calls a delay-loaded function without linking qv_delayload, so
// the toolchain's default delay-load helper is linked in. The tool must refuse the image.
extern "C" int QvdlInit();
extern "C" int QvdlCrtHelperEntry() { return QvdlInit(); }
