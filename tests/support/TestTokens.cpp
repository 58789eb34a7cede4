/*
 * Makes changed copies of this process's own token and reads back what a token holds. The
 * process's token itself is only a source and keeps its groups and label. The makers return an
 * empty handle when a step fails, so callers test the handle before use.
 */
#include "tests/support/TestTokens.h"

#include <sddl.h>

#include <vector>

namespace testing_support {
namespace {

// Builds S-1-5-32-544 from its two sub-authorities; the result is empty if the allocation fails,
// which both callers check.
qv::base::UniqueAllocatedSid Administrators() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    qv::base::UniqueAllocatedSid sid;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             sid.Receive());
    return sid;
}

}  // namespace

qv::base::UniqueHandle FilteredAdministratorToken(TOKEN_TYPE type) {
    qv::base::UniqueHandle own, restricted, result;
    qv::base::UniqueAllocatedSid administrators = Administrators();
    if (!administrators ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, own.Receive())) {
        return result;
    }
    // As a SID to disable, the group stays in the token but can only match entries that deny
    // access; it no longer grants any.
    SID_AND_ATTRIBUTES disabled{administrators.Get(), 0};
    if (!CreateRestrictedToken(own.Get(), 0, 1, &disabled, 0, nullptr, 0, nullptr, restricted.Receive())) return result;
    // The restricted token has the type of its source, a primary token, so only the impersonation
    // case needs a duplicate.
    if (type == TokenPrimary) return restricted;
    DuplicateTokenEx(restricted.Get(), TOKEN_QUERY | TOKEN_IMPERSONATE, nullptr, SecurityImpersonation,
                     TokenImpersonation, result.Receive());
    return result;
}

bool AdministratorsDenyOnly(HANDLE token) {
    DWORD size = 0;
    // This call is meant to fail: it only fetches the size of the group list.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
    qv::base::UniqueAllocatedSid administrators = Administrators();
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
        if (administrators && EqualSid(groups->Groups[index].Sid, administrators.Get())) {
            return (groups->Groups[index].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0;
        }
    }
    return false;
}

qv::base::UniqueHandle LowIntegrityToken() {
    qv::base::UniqueHandle own;
    qv::base::UniqueHandle low;
    // An access of 0 gives the duplicate the same rights as the source handle, so
    // TOKEN_ADJUST_DEFAULT must be asked for here for SetTokenInformation to work below.
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT | TOKEN_ASSIGN_PRIMARY, own.Receive()) ||
        !DuplicateTokenEx(own.Get(), 0, nullptr, SecurityImpersonation, TokenPrimary, low.Receive())) {
        return qv::base::UniqueHandle();
    }
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-16-4096", &sid)) return qv::base::UniqueHandle();
    // The label only points to the SID, so its owner has to live until the label is set.
    qv::base::UniqueLocalMemory sidOwner(sid);
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Sid = sid;
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    if (!SetTokenInformation(low.Get(), TokenIntegrityLevel, &label, sizeof(label) + GetLengthSid(sid))) {
        return qv::base::UniqueHandle();
    }
    return low;
}

}  // namespace testing_support
