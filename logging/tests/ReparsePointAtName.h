#pragma once
// A reparse point at a file's name, as Windows shows one and Wine cannot make for a file: while
// installed in this program's imports, CreateFileW records the flags of every open of a name that
// ends with the chosen text, and the first handle it gave for such a name reports the reparse
// attribute to GetFileInformationByHandleEx (FileBasicInfo) until that handle is closed.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/ImportFaults.h"

namespace logging_tests {

class ReparsePointAtName {
public:
    // Installs the three replacements in `faults` (on this program's module); false when one of
    // them cannot be.
    static bool Install(testing_support::ImportFaults& faults, const std::wstring& nameEnd) {
        end = nameEnd;
        opens.clear();
        handle = INVALID_HANDLE_VALUE;
        createFile = faults.Replace("KERNEL32.dll", "CreateFileW", &CreateFile);
        fileInformation = faults.Replace("KERNEL32.dll", "GetFileInformationByHandleEx", &Information);
        closeHandle = faults.Replace("KERNEL32.dll", "CloseHandle", &Close);
        return createFile != nullptr && fileInformation != nullptr && closeHandle != nullptr;
    }
    // The flags of each open of the name, in order.
    static const std::vector<DWORD>& Opens() { return opens; }

private:
    static HANDLE WINAPI CreateFile(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
        HANDLE file = createFile(name, access, sharing, security, disposition, flags, model);
        const std::wstring path = name;
        if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) {
            opens.push_back(flags);
            if (opens.size() == 1) handle = file;
        }
        return file;
    }
    static BOOL WINAPI Information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
        const BOOL answered = fileInformation(file, kind, information, size);
        if (answered && file == handle && kind == FileBasicInfo) {
            static_cast<FILE_BASIC_INFO*>(information)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        }
        return answered;
    }
    // A handle value is used again once closed: only the first file of the name is the reparse point.
    static BOOL WINAPI Close(HANDLE object) {
        if (object == handle) handle = INVALID_HANDLE_VALUE;
        return closeHandle(object);
    }

    static inline std::wstring end;
    static inline std::vector<DWORD> opens;
    static inline HANDLE handle = INVALID_HANDLE_VALUE;
    static inline decltype(&::CreateFileW) createFile = nullptr;
    static inline decltype(&::GetFileInformationByHandleEx) fileInformation = nullptr;
    static inline decltype(&::CloseHandle) closeHandle = nullptr;
};

}  // namespace logging_tests
