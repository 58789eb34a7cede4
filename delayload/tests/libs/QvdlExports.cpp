// Test library: plain exports of each kind a delay-load import can name. Built twice: as
// qvdl_exports.dll, and with QVDL_DEPENDENCIES as qvdl_deps.dll, which also exports
// ZrbDelayLoadDependencies and records what it receives.
#include <windows.h>

#include <cstdint>

#include "delayload/LibrarySearch.h"

namespace {
LONG initCalls = 0;
}

extern "C" {
int QvdlInit() { return InterlockedIncrement(&initCalls); }
int QvdlInitCalls() { return initCalls; }
int QvdlAdd(int a, int b) { return a + b; }
int __stdcall QvdlStdcall(int a, int b) { return 10 * a + b; }  // exported as "_QvdlStdcall@8"
int QvdlOrdinal() { return 7; }                                 // exported by ordinal 7 only
}

#ifdef QVDL_DEPENDENCIES
namespace {
LONG dependencyCalls = 0;
std::uint32_t lastSize = 0;
std::uint32_t lastFlags = 0;
bool lastNamespaceNull = false;
bool lastDirectoryNull = false;
wchar_t lastNamespace[256] = {};
LONG rendezvousParties = 0;
LONG rendezvousArrived = 0;
}  // namespace

extern "C" {
std::int32_t ZrbDelayLoadDependencies(const qv::delayload::ZrbDependencies* record) {
    lastSize = record->size;
    lastFlags = record->flags;
    lastNamespaceNull = record->namespaceName == nullptr;
    lastDirectoryNull = record->directory == nullptr;
    lastNamespace[0] = L'\0';
    if (record->namespaceName != nullptr) lstrcpynW(lastNamespace, record->namespaceName, 256);
    InterlockedIncrement(&dependencyCalls);
    // Holds every caller until all expected ones are inside: makes two bindings overlap.
    if (rendezvousParties > 0) {
        InterlockedIncrement(&rendezvousArrived);
        const DWORD start = GetTickCount();
        while (rendezvousArrived < rendezvousParties && GetTickCount() - start < 60000) Sleep(1);
    }
    return 0;
}

int QvdlDepsCalls() { return dependencyCalls; }
std::uint32_t QvdlDepsLastSize() { return lastSize; }
std::uint32_t QvdlDepsLastFlags() { return lastFlags; }
// -1 when the namespace pointer was null, else the text's length copied into `out`.
int QvdlDepsLastNamespace(wchar_t* out, int capacity) {
    if (lastNamespaceNull) return -1;
    lstrcpynW(out, lastNamespace, capacity);
    return lstrlenW(lastNamespace);
}
int QvdlDepsLastDirectoryNull() { return lastDirectoryNull ? 1 : 0; }
void QvdlDepsSetRendezvous(int parties) {
    rendezvousArrived = 0;
    rendezvousParties = parties;
}
}
#endif
