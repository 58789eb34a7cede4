#pragma once
// The report's texts: UTF-16 from the system, UTF-8 in the report.
#include <windows.h>

#include <string>

namespace qv::tools {

std::string Narrow(const std::wstring& text);
// Bytes in the system ANSI code page (names in an image's tables), as UTF-8.
std::string AnsiText(const std::string& text);
// "HKLM" or "HKCU" (what the checks read).
const char* HiveName(HKEY hive);
// The decimal code with the system's message for it, "2 (The system cannot find the file specified.)".
std::string ErrorText(DWORD code);
// The path (of a folder or a file) made absolute, without a trailing backslash unless it is a
// root ("C:\").
std::wstring FullFolderPath(const std::wstring& path);
// `folder` + "\" + `name`, without doubling a backslash the folder ends with ("C:\").
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
bool FileExists(const std::wstring& path);
bool SamePath(const std::wstring& a, const std::wstring& b);

}  // namespace qv::tools
