/*
 * Answers access questions from a security descriptor and an identification-level copy of the
 * process token. The constructor fetches that copy and then three token records, stopping at the
 * first failure, whose code Check returns before asking anything. The pointers that Owner, Group
 * and DefaultDacl hand out lie inside the record buffers, so they must not outlive the object.
 */
#include "tools/kiv2check/TokenAccess.h"

namespace qv::tools {
namespace {

// One variable-size token information record: the size first, then the record.
DWORD Query(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& record) {
    // The first call has no buffer and is meant to fail with ERROR_INSUFFICIENT_BUFFER, which
    // yields the size. Success there would leave no record to read, so it counts as an error.
    DWORD size = 0;
    if (GetTokenInformation(token, kind, nullptr, 0, &size)) return ERROR_INVALID_PARAMETER;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return GetLastError();
    record.assign(size, 0);
    return GetTokenInformation(token, kind, record.data(), size, &size) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

GENERIC_MAPPING FileMapping() { return {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS}; }

TokenAccess::TokenAccess() {
    base::UniqueHandle process;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, process.Receive()) ||
        !DuplicateToken(process.Get(), SecurityIdentification, token.Receive())) {
        error = GetLastError();
        return;
    }
    if ((error = Query(token.Get(), TokenOwner, owner)) != ERROR_SUCCESS) return;
    if ((error = Query(token.Get(), TokenPrimaryGroup, group)) != ERROR_SUCCESS) return;
    error = Query(token.Get(), TokenDefaultDacl, defaultDacl);
}

DWORD TokenAccess::Check(PSECURITY_DESCRIPTOR descriptor, DWORD wanted) const {
    if (error != ERROR_SUCCESS) return error;
    GENERIC_MAPPING mapping = FileMapping();
    // AccessCheck takes no generic rights in the wanted mask: GENERIC_READ, for instance, becomes
    // FILE_GENERIC_READ here, and the comparison with `granted` needs the mapped mask too.
    MapGenericMask(&wanted, &mapping);
    // Room for the privileges a check may name; AccessCheck fails rather than overrun it.
    union {
        PRIVILEGE_SET set;
        BYTE room[sizeof(PRIVILEGE_SET) + 16 * sizeof(LUID_AND_ATTRIBUTES)];
    } privileges{};
    DWORD privilegesSize = sizeof(privileges);
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!AccessCheck(descriptor, token.Get(), wanted, &mapping, &privileges.set, &privilegesSize, &granted, &status))
        return GetLastError();
    return status && (granted & wanted) == wanted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

PSID TokenAccess::Owner() const {
    return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
}

PSID TokenAccess::Group() const {
    return group.empty() ? nullptr : reinterpret_cast<const TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup;
}

PACL TokenAccess::DefaultDacl() const {
    return defaultDacl.empty() ? nullptr : reinterpret_cast<const TOKEN_DEFAULT_DACL*>(defaultDacl.data())->DefaultDacl;
}

}  // namespace qv::tools
