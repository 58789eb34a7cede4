/*
 * Works out a child's security descriptor from the parent's entries, the creator's DACL and the
 * token, with each ACE held as a byte vector of its own. `Explicit` puts the creator's entries
 * first, `HandDown` appends what each parent entry passes on, `MakeAcl` packs a list into one ACL,
 * and `Build` copies the parts into the result. DACL entries and mandatory labels are gathered in
 * separate lists because they end in different ACLs. An empty vector stands for an entry that
 * could not be made, and `MakeAcl` skips it.
 */
#include "tools/kiv2check/NewObjectSecurity.h"

#include <cstring>
#include <vector>

namespace qv::tools {
namespace {

using Ace = std::vector<BYTE>;

// The ACE kinds that decide access and integrity; each is a header, a mask and a SID.
bool Handled(const ACE_HEADER& header) {
    // The casts to `ACCESS_ALLOWED_ACE` elsewhere hold only for these kinds. Object ACEs, for one,
    // carry flags and GUIDs before the SID, so `SidOf` would point at the wrong bytes.
    return header.AceType == ACCESS_ALLOWED_ACE_TYPE || header.AceType == ACCESS_DENIED_ACE_TYPE ||
           header.AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE;
}

PSID SidOf(const ACE_HEADER* header) {
    // `SidStart` is the first DWORD of the SID itself, so its address is the SID's.
    return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
}

// Empty when the SID cannot be copied; such an entry is left out.
Ace MakeAce(BYTE type, BYTE flags, ACCESS_MASK mask, PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) return Ace();
    const DWORD sidSize = GetLengthSid(sid);
    // `offsetof` rather than `sizeof`, because `SidStart` already counts as the SID's first 4
    // bytes. The SID S-1-5-18 is 12 bytes long, which gives 8 + 12 = 20; `sizeof` would give 24.
    Ace ace(offsetof(ACCESS_ALLOWED_ACE, SidStart) + sidSize);
    auto* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace.data());
    entry->Header.AceType = type;
    entry->Header.AceFlags = flags;
    entry->Header.AceSize = static_cast<WORD>(ace.size());
    entry->Mask = mask;
    if (!CopySid(sidSize, &entry->SidStart, sid)) return Ace();
    return ace;
}

bool IsCreatorSid(PSID sid, DWORD rid) {
    SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
    // The count is tested first, so that subauthority 0 is known to exist. CREATOR OWNER is
    // S-1-3-0 and CREATOR GROUP S-1-3-1: same authority, told apart by `rid`.
    return *GetSidSubAuthorityCount(sid) == 1 &&
           std::memcmp(GetSidIdentifierAuthority(sid), &creator, sizeof(creator)) == 0 &&
           *GetSidSubAuthority(sid, 0) == rid;
}

// The ACL's entries of the handled kinds, in order.
std::vector<const ACE_HEADER*> Entries(PACL acl) {
    std::vector<const ACE_HEADER*> entries;
    // A null ACL gives an empty list. The pointers returned lead into the ACL, which must outlive
    // them.
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace) && Handled(*static_cast<const ACE_HEADER*>(ace)) &&
            IsValidSid(SidOf(static_cast<const ACE_HEADER*>(ace))))
            entries.push_back(static_cast<const ACE_HEADER*>(ace));
    }
    return entries;
}

// What one parent entry hands down to a new child. The entry that takes effect on the child has
// its generic rights mapped and the creator owner and group replaced by the token's; where that
// changed it and the entry still passes on below the child, an inherit-only copy carries the
// original on.
void HandDown(const ACE_HEADER* parent, bool container, const TokenAccess& token, std::vector<Ace>& aces) {
    const BYTE flags = parent->AceFlags;
    const bool toFiles = (flags & OBJECT_INHERIT_ACE) != 0, toFolders = (flags & CONTAINER_INHERIT_ACE) != 0;
    const bool propagates = (flags & NO_PROPAGATE_INHERIT_ACE) == 0;
    const auto* entry = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(parent);
    // The parent's inherit-only flag is not consulted: it keeps the entry off the parent itself,
    // not off its children.
    const bool applies = container ? toFolders : toFiles;
    const bool passesOn = container && propagates;  // to the child's own children
    // An entry meant for files alone does not act on a new folder, but must still reach files made
    // in it, so it goes on as inherit-only with its mask and SID untouched. For a new file, or
    // under no-propagate, nothing is handed down.
    if (!applies) {
        if (passesOn && toFiles)
            aces.push_back(MakeAce(parent->AceType, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE, entry->Mask,
                                   SidOf(parent)));
        return;
    }
    ACCESS_MASK mask = entry->Mask;
    GENERIC_MAPPING mapping = FileMapping();
    // A label's mask holds policy bits, not access rights, so generic mapping does not apply to
    // it.
    if (parent->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) MapGenericMask(&mask, &mapping);
    PSID sid = SidOf(parent);
    if (IsCreatorSid(sid, SECURITY_CREATOR_OWNER_RID)) sid = token.Owner();
    if (IsCreatorSid(sid, SECURITY_CREATOR_GROUP_RID)) sid = token.Group();
    const BYTE kept = passesOn ? static_cast<BYTE>(flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) : 0;
    // Example: CREATOR OWNER with GENERIC_ALL and flags OI|CI|IO, for a new folder. The first ACE
    // names the token's owner with the mapped mask and flag 0x10 alone; the second keeps CREATOR
    // OWNER and GENERIC_ALL with flags 0x1B. With a single replaced entry, objects made deeper
    // down would inherit this folder's owner instead of their own creator.
    if (kept != 0 && (mask != entry->Mask || sid != SidOf(parent))) {
        aces.push_back(MakeAce(parent->AceType, INHERITED_ACE, mask, sid));
        aces.push_back(MakeAce(parent->AceType, kept | INHERIT_ONLY_ACE | INHERITED_ACE, entry->Mask, SidOf(parent)));
    } else {
        aces.push_back(MakeAce(parent->AceType, kept | INHERITED_ACE, mask, sid));
    }
}

// The creator's own entries as they take effect: generic rights mapped, flags kept.
void Explicit(PACL creator, std::vector<Ace>& aces) {
    for (const ACE_HEADER* header : Entries(creator)) {
        // Entries marked inherited are left out here; the inherited part of the result comes from
        // `HandDown`.
        if (header->AceFlags & INHERITED_ACE) continue;
        ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
        GENERIC_MAPPING mapping = FileMapping();
        // An inherit-only entry takes no effect on this object, so its generic rights stay for the
        // child to map.
        if ((header->AceFlags & INHERIT_ONLY_ACE) == 0) MapGenericMask(&mask, &mapping);
        aces.push_back(MakeAce(header->AceType, header->AceFlags, mask, SidOf(header)));
    }
}

DWORD MakeAcl(const std::vector<Ace>& aces, std::vector<BYTE>& acl) {
    DWORD size = sizeof(ACL);
    for (const Ace& ace : aces) size += static_cast<DWORD>(ace.size());
    // Rounds up to a multiple of 4, as an ACL's size must be: 28 stays 28, 29 would become 32.
    acl.assign((size + 3) & ~3u, 0);
    auto* list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION)) return GetLastError();
    for (const Ace& ace : aces) {
        if (ace.empty()) continue;
        // MAXDWORD appends at the end, which keeps the list's order. Order matters, since an
        // access check walks the entries from first to last.
        if (!AddAce(list, ACL_REVISION, MAXDWORD, const_cast<BYTE*>(ace.data()), static_cast<DWORD>(ace.size())))
            return GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD NewObjectSecurity(const SecurityDescriptor& parent, PSECURITY_DESCRIPTOR creator, bool container,
                        const TokenAccess& token, SecurityDescriptor& result) {
    if (token.Error() != ERROR_SUCCESS) return token.Error();
    PACL creatorDacl = nullptr;
    bool isProtected = false;
    if (creator != nullptr) {
        BOOL present = FALSE, defaulted = FALSE;
        if (!GetSecurityDescriptorDacl(creator, &present, &creatorDacl, &defaulted)) return GetLastError();
        // Without a DACL present the pointer has no meaning, so it is reset.
        if (!present) creatorDacl = nullptr;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (!GetSecurityDescriptorControl(creator, &control, &revision)) return GetLastError();
        isProtected = (control & SE_DACL_PROTECTED) != 0;
    }
    std::vector<Ace> daclAces, labelAces;
    Explicit(creatorDacl, daclAces);
    // Marks where the creator's entries end; a larger size later means that the parent handed
    // something down.
    const std::size_t explicitCount = daclAces.size();
    if (!isProtected)
        for (const ACE_HEADER* header : Entries(parent.Dacl())) HandDown(header, container, token, daclAces);
    // Protection covers the DACL alone, so labels are handed down even when `isProtected` is set.
    for (const ACE_HEADER* header : Entries(parent.Sacl()))
        if (header->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) HandDown(header, container, token, labelAces);

    std::vector<BYTE> dacl, sacl;
    DWORD error = ERROR_SUCCESS;
    // With no creator and three entries from the parent, the sizes are 3 and 0, so the list is
    // packed below; with none from the parent they are 0 and 0, and the default DACL is copied
    // whole, header included.
    if (creatorDacl == nullptr && daclAces.size() == explicitCount && token.DefaultDacl() != nullptr) {
        const auto* bytes = reinterpret_cast<const BYTE*>(token.DefaultDacl());
        dacl.assign(bytes, bytes + token.DefaultDacl()->AclSize);
    } else if (creatorDacl != nullptr || !daclAces.empty()) {
        error = MakeAcl(daclAces, dacl);
    }
    if (error == ERROR_SUCCESS && !labelAces.empty()) error = MakeAcl(labelAces, sacl);
    if (error != ERROR_SUCCESS) return error;
    // `Build` makes a self-relative copy, so the local buffers may go when this returns.
    return result.Build(token.Owner(), token.Group(), dacl.empty() ? nullptr : reinterpret_cast<PACL>(dacl.data()),
                        sacl.empty() ? nullptr : reinterpret_cast<PACL>(sacl.data()), isProtected);
}

}  // namespace qv::tools
