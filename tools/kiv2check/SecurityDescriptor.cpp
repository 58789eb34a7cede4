/*
 * Keeps one self-relative security descriptor in a byte buffer. `Read` and `Build` both clear it,
 * ask the system for the size, fill a second buffer and swap that in at the end, so a failure
 * leaves the object empty. The pointers from `Get`, `Dacl` and `Sacl` lead into the buffer and
 * hold until the next `Read` or `Build`, or the object's end.
 */
#include "tools/kiv2check/SecurityDescriptor.h"

#include <sddl.h>

#include "base/UniqueAny.h"

namespace qv::tools {
namespace {

// The label is asked for by its own flag, since reading the whole SACL needs the security
// privilege.
constexpr SECURITY_INFORMATION kParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

}  // namespace

DWORD SecurityDescriptor::Read(const std::wstring& path) {
    bytes.clear();
    DWORD size = 0;
    // This size query is meant to fail with ERROR_INSUFFICIENT_BUFFER. Anything else is an error,
    // and a last error of 0 is replaced so that the caller does not take an empty result for
    // success.
    if (GetFileSecurityW(path.c_str(), kParts, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return GetLastError() == ERROR_SUCCESS ? ERROR_INVALID_SECURITY_DESCR : GetLastError();
    std::vector<BYTE> read(size);
    if (!GetFileSecurityW(path.c_str(), kParts, read.data(), size, &size)) return GetLastError();
    bytes.swap(read);
    return ERROR_SUCCESS;
}

DWORD SecurityDescriptor::Build(PSID owner, PSID group, PACL dacl, PACL sacl, bool daclProtected) {
    bytes.clear();
    // The absolute form only points at the caller's parts; they are copied by `MakeSelfRelativeSD`
    // below.
    SECURITY_DESCRIPTOR absolute;
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&absolute, owner, FALSE) || !SetSecurityDescriptorGroup(&absolute, group, FALSE) ||
        !SetSecurityDescriptorDacl(&absolute, dacl != nullptr, dacl, FALSE) ||
        (sacl != nullptr && !SetSecurityDescriptorSacl(&absolute, TRUE, sacl, FALSE)) ||
        (daclProtected && !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
        return GetLastError();
    }
    DWORD size = 0;
    if (MakeSelfRelativeSD(&absolute, nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return GetLastError() == ERROR_SUCCESS ? ERROR_INVALID_SECURITY_DESCR : GetLastError();
    std::vector<BYTE> relative(size);
    if (!MakeSelfRelativeSD(&absolute, relative.data(), &size)) return GetLastError();
    bytes.swap(relative);
    return ERROR_SUCCESS;
}

PACL SecurityDescriptor::Dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    // `Empty` comes first, so the API does not see an empty buffer.
    if (Empty() || !GetSecurityDescriptorDacl(Get(), &present, &acl, &defaulted) || !present) return nullptr;
    return acl;
}

PACL SecurityDescriptor::Sacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (Empty() || !GetSecurityDescriptorSacl(Get(), &present, &acl, &defaulted) || !present) return nullptr;
    return acl;
}

bool SecurityDescriptor::DaclProtected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // False also covers an empty descriptor and a failed query.
    return !Empty() && GetSecurityDescriptorControl(Get(), &control, &revision) && (control & SE_DACL_PROTECTED);
}

std::wstring SecurityDescriptor::DaclText() const {
    wchar_t* text = nullptr;
    if (Empty() || !ConvertSecurityDescriptorToStringSecurityDescriptorW(Get(), SDDL_REVISION_1,
                                                                         DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return std::wstring();
    }
    // The system allocates the text with `LocalAlloc`; the returned string is copied from it
    // before `owner` goes out of scope.
    const base::UniqueLocalMemory owner(text);
    return text;
}

}  // namespace qv::tools
