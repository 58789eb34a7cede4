#include "environment/NamespaceResolver.h"

#include <windows.h>

#include "base/UniqueAny.h"
#include "environment/NamespaceFile.h"
#include "environment/SpecialFolder.h"
#include "registry/TextUnits.h"
#include "registry/Win32Registry.h"

using namespace qv::environment;
using namespace qv::registry;

std::wstring NamespaceResolver::FindNamespace(const std::wstring& path)
{
    std::wstring prefix;
    if (!IsUnderProgramFiles(path, static_cast<int>(SpecialFolder::ProgramFiles), prefix) &&
        !IsUnderProgramFiles(path, static_cast<int>(SpecialFolder::ProgramFilesX86), prefix))
        return std::wstring();

    // The walk ends at the installation's top directory, the one directly below Program Files.
    const std::size_t end = path.find(L'\\', prefix.size());
    if (end == std::wstring::npos || end == prefix.size())
        return std::wstring();
    return SearchUpward(path, path.substr(0, end));
}

bool NamespaceResolver::IsUnderProgramFiles(const std::wstring& path, int which,
                                            std::wstring& prefix)
{
    std::wstring folder = which == static_cast<int>(SpecialFolder::ProgramFiles)
                              ? ProgramFilesDirectory()
                              : ProgramFilesX86Directory();
    if (folder.empty())
        return false;
    if (folder.back() != L'\\')
        folder += L'\\';
    if (!StartsWith(path, folder, true))
        return false;
    prefix = folder;
    return true;
}

std::wstring NamespaceResolver::ProgramFilesDirectory()
{
    Win32Registry registry;
    registry.SetViewFlags(KEY_WOW64_64KEY);
    std::wstring directory;
    registry.ReadString(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                        directory);
    return directory;
}

std::wstring NamespaceResolver::ProgramFilesX86Directory()
{
    return GetSpecialFolderPath(static_cast<int>(SpecialFolder::ProgramFilesX86));
}

std::wstring NamespaceResolver::SearchUpward(const std::wstring& path, const std::wstring& stop)
{
    std::wstring current = path;
    std::wstring result;
    while (!current.empty() && result.empty()) {
        const std::size_t split = current.rfind(L'\\');
        if (split == std::wstring::npos)
            break;
        current.resize(split);
        result = ReadNamespaceFile(current);
        if (EqualsIgnoreCase(current, stop))
            break;
    }
    return result;
}

std::wstring NamespaceResolver::ReadNamespaceFile(const std::wstring& directory)
{
    const std::wstring fileName = directory + L"\\namespace.txt";
    qv::base::UniqueFileHandle file(CreateFileW(fileName.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::wstring();

    unsigned char buffer[kNamespaceFileBytes] = {};
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr))
        return std::wstring();
    return DecodeNamespaceFile(buffer, read);
}
