// The descriptor the check foresees for a folder or file this process would create, from the
// parent's descriptor and the one the creator passes: what is handed down to folders and to files,
// inherit-only and no-propagation entries, generic rights, the creator owner, the creator's own
// entries and a protected DACL, the token's default DACL, and mandatory labels. Compared as the
// platform writes descriptors in its definition language.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/Text.h"
#include "base/UniqueAny.h"
#include "tools/kiv2check/NewObjectSecurity.h"
#include "tools/kiv2check/SecurityDescriptor.h"
#include "tools/kiv2check/TokenAccess.h"

namespace {

using qv::tools::SecurityDescriptor;
using qv::tools::TokenAccess;

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return std::wstring();
    const qv::base::UniqueLocalMemory owner(text);
    return text;
}

std::wstring Replaced(std::wstring text, const std::wstring& mark, const std::wstring& by) {
    for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

// A descriptor of the check's own from its text, owned by the token's owner.
SecurityDescriptor FromText(const std::wstring& sddl, const TokenAccess& token) {
    SecurityDescriptor result;
    PSECURITY_DESCRIPTOR converted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &converted, nullptr))
        return result;
    const qv::base::UniqueLocalMemory owner(converted);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr, sacl = nullptr;
    GetSecurityDescriptorDacl(converted, &present, &dacl, &defaulted);
    if (!present) dacl = nullptr;
    GetSecurityDescriptorSacl(converted, &present, &sacl, &defaulted);
    if (!present) sacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(converted, &control, &revision);
    EXPECT_EQ(result.Build(token.Owner(), token.Group(), dacl, sacl, (control & SE_DACL_PROTECTED) != 0),
              static_cast<DWORD>(ERROR_SUCCESS))
        << "descriptor " << qv::base::Utf16ToUtf8(sddl);
    return result;
}

// The parts `what` of a descriptor as the platform writes them.
std::wstring Text(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION what) {
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, nullptr))
        return L"(cannot be written)";
    const qv::base::UniqueLocalMemory owner(text);
    return text;
}

struct InheritanceCase {
    const char* label;
    const wchar_t* parent;   // its DACL and SACL
    const wchar_t* creator;  // null: no descriptor passed
    bool container;
    const wchar_t* expected;  // DACL and label; {owner}: the token's owner. Null: the token's default DACL
};

TEST(NewObjectSecurity, HandsDownWhatTheSystemWould) {
    const TokenAccess token;
    ASSERT_EQ(token.Error(), static_cast<DWORD>(ERROR_SUCCESS));
    const InheritanceCase cases[] = {
        {"a folder takes what is handed down to folders, and passes it on", L"D:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)",
         nullptr, true, L"D:(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;WD)"},
        {"a file takes what is handed down to files, with no inheritance of its own",
         L"D:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)", nullptr, false, L"D:(A;ID;FA;;;SY)(A;ID;0x1200a9;;;WD)"},
        {"an entry for files only passes through a folder inherit-only", L"D:(A;OI;FA;;;WD)", nullptr, true,
         L"D:(A;OIIOID;FA;;;WD)"},
        {"an entry for folders only does not reach a file", L"D:(A;CI;FA;;;WD)(A;OI;FR;;;WD)", nullptr, false,
         L"D:(A;ID;FR;;;WD)"},
        {"no propagation: the folder takes it and passes nothing on", L"D:(A;OICINP;FA;;;WD)", nullptr, true,
         L"D:(A;ID;FA;;;WD)"},
        {"an inherit-only entry of the parent still hands down", L"D:(A;OICIIO;FA;;;WD)", nullptr, true,
         L"D:(A;OICIID;FA;;;WD)"},
        {"generic rights take effect mapped and pass on as they are", L"D:(A;OICI;GA;;;BU)", nullptr, true,
         L"D:(A;ID;FA;;;BU)(A;OICIIOID;GA;;;BU)"},
        {"the creator owner becomes the token's owner on the folder", L"D:(A;OICI;FA;;;CO)", nullptr, true,
         L"D:(A;ID;FA;;;{owner})(A;OICIIOID;FA;;;CO)"},
        {"and on a file", L"D:(A;OICI;FA;;;CO)", nullptr, false, L"D:(A;ID;FA;;;{owner})"},
        {"the creator's own entries come first, then what is handed down", L"D:(A;OICI;FA;;;SY)",
         L"D:(A;OICI;GA;;;BA)(A;OICI;GRGX;;;AU)", true, L"D:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;AU)(A;OICIID;FA;;;SY)"},
        {"a protected DACL of the creator takes nothing from the parent", L"D:(A;OICI;FA;;;SY)", L"D:P(A;;FA;;;BA)",
         true, L"D:P(A;;FA;;;BA)"},
        {"nothing handed down and no DACL of the creator's: the token's default DACL", L"D:(A;;FA;;;WD)", nullptr, true,
         nullptr},
        {"a mandatory label is handed down like an access entry", L"D:(A;OICI;FA;;;WD)S:(ML;OICI;NW;;;LW)", nullptr,
         true, L"D:(A;OICIID;FA;;;WD)S:(ML;OICIID;NW;;;LW)"},
    };
    for (const InheritanceCase& c : cases) {
        SCOPED_TRACE(c.label);
        const SecurityDescriptor parent = FromText(c.parent, token);
        ASSERT_FALSE(parent.Empty());
        const SecurityDescriptor creator = c.creator ? FromText(c.creator, token) : SecurityDescriptor();
        SecurityDescriptor made;
        ASSERT_EQ(qv::tools::NewObjectSecurity(parent, c.creator ? creator.Get() : nullptr, c.container, token, made),
                  static_cast<DWORD>(ERROR_SUCCESS));
        std::wstring expected;
        if (c.expected == nullptr) {
            SecurityDescriptor fallback;
            ASSERT_EQ(fallback.Build(token.Owner(), token.Group(), token.DefaultDacl(), nullptr),
                      static_cast<DWORD>(ERROR_SUCCESS));
            expected = fallback.DaclText();
        } else {
            // Through the platform's own reading and writing, so that both sides are spelled alike.
            const SecurityDescriptor written =
                FromText(Replaced(c.expected, L"{owner}", SidText(token.Owner())), token);
            expected = Text(written.Get(), DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION);
        }
        EXPECT_EQ(qv::base::Utf16ToUtf8(Text(made.Get(), DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION)),
                  qv::base::Utf16ToUtf8(expected));
    }
}

// Access asked of a descriptor: what it grants, what it does not, and that nothing is opened.
TEST(TokenAccess, AnswersFromTheDescriptorAlone) {
    const TokenAccess token;
    ASSERT_EQ(token.Error(), static_cast<DWORD>(ERROR_SUCCESS));
    const SecurityDescriptor readOnly = FromText(L"D:(A;;FR;;;WD)", token);
    EXPECT_EQ(token.Check(readOnly.Get(), FILE_LIST_DIRECTORY), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(token.Check(readOnly.Get(), GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS)) << "mapped";
    EXPECT_EQ(token.Check(readOnly.Get(), FILE_ADD_FILE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(token.Check(readOnly.Get(), FILE_LIST_DIRECTORY | FILE_ADD_FILE), static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "every right asked, not one of them";
    const SecurityDescriptor denied = FromText(L"D:(D;;FW;;;WD)(A;;FA;;;WD)", token);
    EXPECT_EQ(token.Check(denied.Get(), FILE_ADD_FILE), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "a denial first";
    const SecurityDescriptor empty = FromText(L"D:", token);
    EXPECT_EQ(token.Check(empty.Get(), FILE_ADD_FILE), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "an empty DACL";
    SecurityDescriptor noDacl;
    ASSERT_EQ(noDacl.Build(token.Owner(), token.Group(), nullptr, nullptr), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(token.Check(noDacl.Get(), FILE_ADD_FILE), static_cast<DWORD>(ERROR_SUCCESS)) << "no DACL grants all";
}

}  // namespace
