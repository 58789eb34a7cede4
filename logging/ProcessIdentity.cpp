/*
 * Answers questions about the running process from Windows security calls. The integrity and user
 * queries read a token record into a local buffer through one shared helper, while the
 * administrator check tests membership of a SID it builds. No state is kept, so each call asks
 * afresh.
 */
#include "logging/ProcessIdentity.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "base/UniqueAny.h"

namespace QvZrbLogging {
namespace {

constexpr DWORD kLowMandatoryLevel = 0x1000;

// One variable-size token information record: probe for the size, then query into a buffer of it.
bool QueryToken(TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& buffer) {
    qv::base::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
    DWORD size = 0;
    // Without a buffer the probe should fail with ERROR_INSUFFICIENT_BUFFER and set the size; any
    // other outcome gives no size to allocate.
    if (GetTokenInformation(token.Get(), kind, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        size == 0) {
        return false;
    }
    buffer.assign(size, 0);
    return GetTokenInformation(token.Get(), kind, buffer.data(), size, &size) != FALSE;
}

}  // namespace

bool IsElevatedAdmin() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    qv::base::UniqueAllocatedSid administrators;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, administrators.Receive())) {
        return false;
    }
    BOOL member = FALSE;
    // A null token means the calling thread's impersonation token, if it has one, else the
    // process's.
    return CheckTokenMembership(nullptr, administrators.Get(), &member) && member;
}

bool IsLowIntegrity() {
    std::vector<BYTE> buffer;
    if (!QueryToken(TokenIntegrityLevel, buffer)) return false;
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    // Points into buffer, which must outlive it.
    PSID sid = label->Label.Sid;
    if (sid == nullptr || !IsValidSid(sid)) return false;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    // The level is the last subauthority: count 1 reads index 0, while count 0 would wrap the
    // index.
    if (count == 0) return false;
    return *GetSidSubAuthority(sid, count - 1u) == kLowMandatoryLevel;
}

std::wstring GetUserSidString() {
    std::vector<BYTE> buffer;
    if (!QueryToken(TokenUser, buffer)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR converted = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &converted)) return {};
    // Owned before the copy, so the text is freed even if the copy throws.
    qv::base::UniqueLocalMemory owner(converted);
    return std::wstring(converted);
}

}  // namespace QvZrbLogging
