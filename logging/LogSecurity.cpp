#include "logging/LogSecurity.h"

#include <sddl.h>

#include <new>

namespace QvZrbLogging {
namespace {

const char* Sddl(LogSecurityForm form) {
    return form == LogSecurityAdminOnly ? "D:(A;;GA;;;SY)(A;;GA;;;BA)"
                                        : "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GRGX;;;AU)";
}

}  // namespace

SECURITY_ATTRIBUTES* CreateLogSecurity(LogSecurityForm form) {
    auto* security = new (std::nothrow) SECURITY_ATTRIBUTES{};
    if (security == nullptr) return nullptr;
    security->nLength = sizeof(SECURITY_ATTRIBUTES);
    security->bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(Sddl(form), SDDL_REVISION_1, &descriptor, nullptr)) {
        descriptor = nullptr;
    }
    security->lpSecurityDescriptor = descriptor;
    return security;
}

void FreeLogSecurity(SECURITY_ATTRIBUTES* security) {
    if (security == nullptr) return;
    if (security->lpSecurityDescriptor != nullptr) LocalFree(security->lpSecurityDescriptor);
    delete security;
}

HANDLE CreateLogMutex(const wchar_t* name, bool elevated) {
    LogSecurityOwner security;
    if (elevated && name != nullptr) security.reset(CreateLogSecurity(LogSecurityAdminOnly));
    HANDLE mutex = CreateMutexW(security.get(), FALSE, name);
    // An elevated writer made the mutex for administrators only: this process may still wait on
    // it and release it, which is all a writer does.
    if (mutex == nullptr && name != nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    }
    return mutex;
}

}  // namespace QvZrbLogging
