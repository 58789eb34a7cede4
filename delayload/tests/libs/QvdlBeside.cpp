// Test library that another test library imports at load time; it is only ever placed beside
// its importer, where no default search looks.
extern "C" int QvdlBesideValue() { return 1234; }
