/*
 * Builds Win32 security attributes from fixed SDDL strings and makes the mutex that may carry
 * them. CreateLogSecurity ties the record to an owner at once, and FreeLogSecurity later frees the
 * descriptor before the record that points to it. CreateLogMutex keeps its owner until it returns,
 * so the attributes outlive the CreateMutexW call.
 */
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

LogSecurityOwner CreateLogSecurity(LogSecurityForm form) {
    LogSecurityOwner owner(new (std::nothrow) SECURITY_ATTRIBUTES{});
    SECURITY_ATTRIBUTES* security = owner.Get();
    if (security == nullptr) return owner;
    security->nLength = sizeof(SECURITY_ATTRIBUTES);
    security->bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The call allocates the descriptor itself, which is why FreeLogSecurity returns it with
    // LocalFree and not delete.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(Sddl(form), SDDL_REVISION_1, &descriptor, nullptr)) {
        descriptor = nullptr;
    }
    security->lpSecurityDescriptor = descriptor;
    return owner;
}

void FreeLogSecurity(SECURITY_ATTRIBUTES* security) {
    if (security == nullptr) return;
    if (security->lpSecurityDescriptor != nullptr) LocalFree(security->lpSecurityDescriptor);
    delete security;
}

qv::base::UniqueHandle CreateLogMutex(const wchar_t* name, bool elevated) {
    LogSecurityOwner security;
    // Otherwise the owner stays empty and CreateMutexW gets null attributes, meaning default
    // security.
    if (elevated && name != nullptr) security = CreateLogSecurity(LogSecurityAdminOnly);
    qv::base::UniqueHandle mutex(CreateMutexW(security.Get(), FALSE, name));
    // An elevated writer made the mutex for administrators only: this process may still wait on
    // it and release it, which is all a writer does.
    if (!mutex && name != nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        mutex.Reset(OpenMutexW(SYNCHRONIZE, FALSE, name));
    }
    return mutex;
}

}  // namespace QvZrbLogging
