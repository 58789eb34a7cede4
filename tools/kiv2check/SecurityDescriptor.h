#pragma once
// A security descriptor of the check's own, kept self-relative in one buffer: read from a folder,
// or built for a folder or file that is not there yet.
#include <windows.h>

#include <string>
#include <vector>

namespace qv::tools {

class SecurityDescriptor {
public:
    SecurityDescriptor() = default;

    // Owner, group, DACL and mandatory label of the file or folder at `path`; ERROR_SUCCESS or
    // the platform's code.
    [[nodiscard]] DWORD Read(const std::wstring& path);
    // From its parts (any may be null; a null DACL is no DACL); ERROR_SUCCESS or the code.
    [[nodiscard]] DWORD Build(PSID owner, PSID group, PACL dacl, PACL sacl, bool daclProtected = false);

    bool Empty() const { return bytes.empty(); }
    PSECURITY_DESCRIPTOR Get() const { return const_cast<BYTE*>(bytes.data()); }
    // Null when the descriptor has none.
    PACL Dacl() const;
    PACL Sacl() const;
    bool DaclProtected() const;
    // Its DACL in the descriptor definition language, "D:(A;OICI;FA;;;SY)..."; empty when the
    // conversion fails.
    std::wstring DaclText() const;

private:
    std::vector<BYTE> bytes;
};

}  // namespace qv::tools
