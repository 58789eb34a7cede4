#pragma once
#include <windows.h>

#include <memory>

namespace QvZrbLogging {

enum LogSecurityForm {
    // Full access for LocalSystem and Administrators, read and execute for authenticated users,
    // inherited by everything below.
    LogSecurityDefault,
    // Full access for LocalSystem and Administrators only, not inherited.
    LogSecurityAdminOnly,
};

// Security attributes for the folders and files of the log tree. Released only by
// FreeLogSecurity. Null only when the record cannot be allocated; when the descriptor cannot be
// built it stays null, so that the platform's default security applies.
SECURITY_ATTRIBUTES* CreateLogSecurity(LogSecurityForm form);
void FreeLogSecurity(SECURITY_ATTRIBUTES* security);

struct LogSecurityDeleter {
    void operator()(SECURITY_ATTRIBUTES* security) const { FreeLogSecurity(security); }
};
using LogSecurityOwner = std::unique_ptr<SECURITY_ATTRIBUTES, LogSecurityDeleter>;

// The write lock of a log file: a named mutex shared by every process that writes the file
// (opened when it exists), or with a null name one private to this process. An elevated
// process creates it for LocalSystem and Administrators only. Null on failure.
HANDLE CreateLogMutex(const wchar_t* name, bool elevated);

}  // namespace QvZrbLogging
