#pragma once
// The plug-in's own walk along the log folder path, watched: the levels that are reparse points
// (the check replaces none), and the levels it creates. A walk that may not create anything
// foresees them instead: a level is created when its parent lets this process add a subfolder,
// and gets the security descriptor the system would give it.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "logging/filesystem/Path.h"
#include "tools/kiv2check/SecurityDescriptor.h"
#include "tools/kiv2check/TokenAccess.h"

namespace qv::tools {

class LogFolderWalk : public QvZrbLogging::FileSystem::Path {
public:
    struct Level {
        std::wstring path;
        std::wstring acl;  // the DACL it gets (foreseen levels only)
    };

    // `creates`: the walk creates what is missing, as the plug-in's does.
    LogFolderWalk(bool creates, const TokenAccess& token) : creates(creates), token(token) {}

    [[nodiscard]] bool CreateDirectories(const std::wstring& path, std::size_t start,
                                         SECURITY_ATTRIBUTES* security) override;

    // The folder's descriptor: the one foreseen for it, or read from it.
    [[nodiscard]] DWORD FolderSecurity(SecurityDescriptor& descriptor) const;
    // What the plug-in passes for every folder and file it creates; null: none.
    PSECURITY_DESCRIPTOR CreatorSecurity() const { return security ? security->lpSecurityDescriptor : nullptr; }

    std::wstring folder;
    DWORD error = 0;            // why the walk failed
    DWORD checkError = 0;       // the access a foreseen level needs could not be asked (the walk failed)
    std::vector<Level> levels;  // created, or foreseen
    std::vector<std::wstring> reparsePoints;
    bool reparseLeft = false;

protected:
    DWORD FolderAttributes(const std::wstring& path) override;
    // The plug-in replaces a reparse point below the root by a real folder; a check leaves it.
    [[nodiscard]] bool RemoveFolder(const std::wstring& path) override;
    [[nodiscard]] bool MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) override;

private:
    bool Foresee(const std::wstring& path);
    [[nodiscard]] DWORD ParentSecurity(const std::wstring& path, SecurityDescriptor& descriptor);
    bool Fail(DWORD code, bool checking);

    bool creates;
    const TokenAccess& token;
    SECURITY_ATTRIBUTES* security = nullptr;
    std::vector<std::pair<std::wstring, SecurityDescriptor>> foreseen;
};

}  // namespace qv::tools
