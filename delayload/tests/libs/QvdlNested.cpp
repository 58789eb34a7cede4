// Test library whose initialisation functions delay-load libraries of their own, bound by its
// own copy of the delay-load binding (empty namespace: system directory only). Their failures
// must reach the preparation of whoever called in.
#include <windows.h>

extern "C" {
// Delay-loaded from qvdlt_inner_absent.dll, which exists nowhere.
int QvdlInnerFunction();
int __stdcall QvdlInnerStdcall(int value);
// Delay-loaded from kernel32.dll, which does not export it.
int QvdlNoSuchKernelFunction();

int QvdlNestedInitMissingLibrary() { return QvdlInnerFunction(); }
int QvdlNestedInitMissingFunction() { return QvdlNoSuchKernelFunction(); }
int QvdlNestedUnused(int value) { return QvdlInnerStdcall(value); }
}
