#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "logging/filesystem/File.h"

namespace QvZrbLogging::FileSystem {

// Stateless folder and file-name operations of the log tree, and the factory of File objects.
// Every operation is virtual so that tests can stand in for what the platform cannot show.
class Path {
public:
    virtual ~Path() = default;
    virtual File* NewFile();
    virtual bool FileExists(const std::wstring& path);
    [[nodiscard]] virtual bool CreateDirectories(const std::wstring& path, std::size_t start,
                                                 SECURITY_ATTRIBUTES* security);
    virtual bool Move(const std::wstring& from, const std::wstring& to);
    virtual bool Delete(const std::wstring& path);

protected:
    // The three platform calls of the folder walk. Apart so that a test can present a reparse
    // point where the platform it runs on cannot create one.
    virtual DWORD FolderAttributes(const std::wstring& path);
    [[nodiscard]] virtual bool RemoveFolder(const std::wstring& path);
    [[nodiscard]] virtual bool MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security);

public:
    // False when another process holds the file without delete sharing, so that it can be
    // neither renamed nor deleted now; true when it can, or when there is no such file.
    virtual bool CanMove(const std::wstring& path);

private:
    [[nodiscard]] bool MakeLevel(const std::wstring& path, SECURITY_ATTRIBUTES* security);
};

}  // namespace QvZrbLogging::FileSystem
