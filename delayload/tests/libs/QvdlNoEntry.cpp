// Test library that loads but lacks the initialisation entry that its importers name.
extern "C" int QvdlOther() { return 1; }
