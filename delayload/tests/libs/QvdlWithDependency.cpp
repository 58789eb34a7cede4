// Test library with a load-time import of qvdl_beside.dll: it loads only if its own
// dependencies are looked for in its own folder.
extern "C" int QvdlBesideValue();
extern "C" int QvdlWithDependencyValue() { return QvdlBesideValue(); }
