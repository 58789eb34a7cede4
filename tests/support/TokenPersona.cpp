/*
 * Makes a module see another kind of token by standing in front of two of its imported functions.
 * The constructor claims the process-wide slot g_kind, then puts the replacements in and keeps the
 * functions they displaced. Each replacement reads g_kind on every call: with a persona set it
 * answers the questions the persona covers, and otherwise it calls the displaced function. The
 * destructor only empties the slot, so the replacements may still be called afterwards and then
 * merely pass calls on.
 */
#include "tests/support/TokenPersona.h"

#include <sddl.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace testing_support {
namespace {

using GetTokenInformationFunction = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
using CheckTokenMembershipFunction = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);

// Null while no persona lives. It points to the caller's Kind without copying it, so that Kind
// must outlive the persona.
std::atomic<const TokenPersona::Kind*> g_kind{nullptr};
// The displaced functions. They are not cleared with the persona, because the replaced entries
// still need them to pass calls on.
std::atomic<GetTokenInformationFunction> g_getTokenInformation{nullptr};
std::atomic<CheckTokenMembershipFunction> g_checkTokenMembership{nullptr};

// S-1-5-32-544
bool IsAdministrators(PSID sid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
        return false;
    }
    // EqualSid is only defined for valid SIDs, so validity is checked first.
    const bool same = IsValidSid(sid) && EqualSid(sid, administrators);
    FreeSid(administrators);
    return same;
}

// Copies the SID into a vector, so that the memory the conversion allocated can be freed here.
// Text that does not convert gives an empty vector, which AnswerWithSid turns into
// ERROR_INVALID_SID.
std::vector<BYTE> SidBytes(const char* text) {
    PSID sid = nullptr;
    std::vector<BYTE> bytes;
    if (!ConvertStringSidToSidA(text, &sid)) return bytes;
    const BYTE* begin = static_cast<const BYTE*>(sid);
    bytes.assign(begin, begin + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

// A record whose SID follows it in the caller's buffer, as the platform lays such records out:
// `head` bytes of the record, then the SID, whose address goes into the record at `sidField`.
BOOL AnswerWithSid(std::size_t head, std::size_t sidField, DWORD attributes, const std::vector<BYTE>& sid,
                   LPVOID buffer, DWORD length, PDWORD returned) {
    // In a 64-bit process TOKEN_USER takes 16 bytes and S-1-5-18 takes 12, so 28 are needed. The
    // size is reported even when the call fails, because callers ask with no buffer first and then
    // allocate.
    const DWORD needed = static_cast<DWORD>(head + sid.size());
    if (returned != nullptr) *returned = needed;
    if (sid.empty()) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    if (buffer == nullptr || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* bytes = static_cast<BYTE*>(buffer);
    std::memset(bytes, 0, head);
    std::memcpy(bytes + head, sid.data(), sid.size());
    // The record points into the caller's own buffer, so the SID lives as long as that buffer
    // does. Copying the entry in with memcpy asks no alignment of the buffer.
    SID_AND_ATTRIBUTES entry{bytes + head, attributes};
    std::memcpy(bytes + sidField, &entry, sizeof entry);
    return TRUE;
}

// Serves both elevation questions: TOKEN_ELEVATION is a single DWORD and TOKEN_ELEVATION_TYPE is
// an enumeration of the same size.
BOOL AnswerDword(DWORD value, LPVOID buffer, DWORD length, PDWORD returned) {
    if (returned != nullptr) *returned = sizeof(DWORD);
    if (buffer == nullptr || length < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, &value, sizeof value);
    return TRUE;
}

// The platform's group list with the Administrators entry as the persona has it: enabled, for
// deny only, or left out.
BOOL AnswerGroups(const TokenPersona::Kind& kind, HANDLE token, LPVOID buffer, DWORD length, PDWORD returned) {
    // The platform fills the buffer first and the list is then edited in place. A size query fails
    // here with the platform's own error and size, which is enough since the edited list never
    // grows.
    if (!g_getTokenInformation.load()(token, TokenGroups, buffer, length, returned)) return FALSE;
    auto* groups = static_cast<TOKEN_GROUPS*>(buffer);
    DWORD kept = 0;
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
        SID_AND_ATTRIBUTES group = groups->Groups[index];
        if (IsAdministrators(group.Sid)) {
            // A skipped entry moves the later ones down: of five groups with Administrators at
            // index 2, entries 3 and 4 go to 2 and 3 and the count becomes 4. The SIDs themselves
            // do not move, so the pointers to them stay good.
            if (!kind.administrator && !kind.filtered) continue;
            group.Attributes = kind.administrator ? SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT |
                                                        SE_GROUP_ENABLED | SE_GROUP_OWNER
                                                  : SE_GROUP_USE_FOR_DENY_ONLY;
        }
        groups->Groups[kept++] = group;
    }
    groups->GroupCount = kept;
    return TRUE;
}

// The slot is read once per call, so a single answer never mixes two personas. Apart from the
// group list and what is passed on, the answer does not depend on which token is asked about.
BOOL WINAPI PersonaGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD length,
                                       PDWORD returned) {
    const TokenPersona::Kind* persona = g_kind.load();
    if (persona != nullptr) {
        switch (kind) {
            case TokenUser:
                if (persona->user == nullptr) break;
                return AnswerWithSid(sizeof(TOKEN_USER), offsetof(TOKEN_USER, User), 0, SidBytes(persona->user), buffer,
                                     length, returned);
            case TokenIntegrityLevel:
                // The level becomes the SID's last part: the medium level, 8192, gives
                // S-1-16-8192.
                return AnswerWithSid(sizeof(TOKEN_MANDATORY_LABEL), offsetof(TOKEN_MANDATORY_LABEL, Label),
                                     SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED,
                                     SidBytes(("S-1-16-" + std::to_string(persona->integrity)).c_str()), buffer, length,
                                     returned);
            case TokenElevation: return AnswerDword(persona->administrator ? 1 : 0, buffer, length, returned);
            case TokenElevationType:
                // Administrator is tested first, so filtered only matters when it is false; a kind
                // with neither flag has the default type, as a token without a linked one has.
                return AnswerDword(persona->administrator ? TokenElevationTypeFull
                                   : persona->filtered    ? TokenElevationTypeLimited
                                                          : TokenElevationTypeDefault,
                                   buffer, length, returned);
            case TokenGroups: return AnswerGroups(*persona, token, buffer, length, returned);
            default: break;
        }
    }
    return g_getTokenInformation.load()(token, kind, buffer, length, returned);
}

// Answers for Administrators alone, whatever the token. A filtered administrator is no member
// here, since a group for deny only does not count as membership.
BOOL WINAPI PersonaCheckTokenMembership(HANDLE token, PSID sid, PBOOL member) {
    const TokenPersona::Kind* persona = g_kind.load();
    if (persona != nullptr && member != nullptr && IsAdministrators(sid)) {
        *member = persona->administrator ? TRUE : FALSE;
        return TRUE;
    }
    return g_checkTokenMembership.load()(token, sid, member);
}

}  // namespace

// The fields are name, user, integrity, administrator and filtered. This is the only kind with a
// user SID of its own; the others leave the token's real user in place.
const TokenPersona::Kind TokenPersona::kLocalSystem{"local-system", "S-1-5-18", SECURITY_MANDATORY_SYSTEM_RID, true,
                                                    false};
const TokenPersona::Kind TokenPersona::kElevatedAdministrator{"elevated-administrator", nullptr,
                                                              SECURITY_MANDATORY_HIGH_RID, true, false};
const TokenPersona::Kind TokenPersona::kUnelevatedAdministrator{"unelevated-administrator", nullptr,
                                                                SECURITY_MANDATORY_MEDIUM_RID, false, true};
const TokenPersona::Kind TokenPersona::kMediumUser{"medium", nullptr, SECURITY_MANDATORY_MEDIUM_RID, false, false};
const TokenPersona::Kind TokenPersona::kLowUser{"low", nullptr, SECURITY_MANDATORY_LOW_RID, false, false};
const TokenPersona::Kind TokenPersona::kUntrustedUser{"untrusted", nullptr, SECURITY_MANDATORY_UNTRUSTED_RID, false,
                                                      false};

// The match is exact, case included. The result points to a static constant, so it may be handed
// straight to the constructor.
const TokenPersona::Kind* TokenPersona::Named(const std::string& name) {
    for (const Kind* kind : {&kLocalSystem, &kElevatedAdministrator, &kUnelevatedAdministrator, &kMediumUser, &kLowUser,
                             &kUntrustedUser}) {
        if (name == kind->name) return kind;
    }
    return nullptr;
}

TokenPersona::TokenPersona(ImportFaults& faults, const Kind& kind) {
    const TokenPersona::Kind* none = nullptr;
    // Claims the slot in one atomic step. If another persona holds it, this one returns with ready
    // false before it touches any import.
    if (!g_kind.compare_exchange_strong(none, &kind)) return;
    // Both replacements pass what they do not answer to what the module reached before.
    auto getTokenInformation = faults.Replace("ADVAPI32.dll", "GetTokenInformation", &PersonaGetTokenInformation);
    auto checkTokenMembership = faults.Replace("ADVAPI32.dll", "CheckTokenMembership", &PersonaCheckTokenMembership);
    // Storing the replacement as its own predecessor would make it call itself without end. When a
    // persona is made again over entries already replaced, the pointer stored earlier is kept
    // instead.
    if (getTokenInformation != nullptr && getTokenInformation != &PersonaGetTokenInformation) {
        g_getTokenInformation.store(getTokenInformation);
    }
    if (checkTokenMembership != nullptr && checkTokenMembership != &PersonaCheckTokenMembership) {
        g_checkTokenMembership.store(checkTokenMembership);
    }
    // Both functions must have a predecessor to pass calls to; otherwise the slot is given up
    // again so that another persona can claim it.
    ready = g_getTokenInformation.load() != nullptr && g_checkTokenMembership.load() != nullptr;
    if (!ready) g_kind.store(nullptr);
}

TokenPersona::~TokenPersona() {
    // An object that never got the slot must not empty it for the one that did.
    if (ready) g_kind.store(nullptr);
}

}  // namespace testing_support
