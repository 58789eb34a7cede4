#pragma once
#include <windows.h>

#include "base/UniqueAny.h"

namespace QvZrbLogging {

enum LogSecurityForm {
    // Full access for LocalSystem and Administrators, read and execute for authenticated users,
    // inherited by everything below.
    LogSecurityDefault,
    // Full access for LocalSystem and Administrators only, not inherited.
    LogSecurityAdminOnly,
};

void FreeLogSecurity(SECURITY_ATTRIBUTES* security);

struct LogSecurityTraits {
    using Type = SECURITY_ATTRIBUTES*;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type security) { return security != nullptr; }
    static void Close(Type security) { FreeLogSecurity(security); }
};
// Security attributes released by FreeLogSecurity, their only release.
using LogSecurityOwner = qv::base::UniqueAny<LogSecurityTraits>;

// Security attributes for the folders and files of the log tree. Empty only when the record
// cannot be allocated; when the descriptor cannot be built it stays null, so that the platform's
// default security applies.
[[nodiscard]] LogSecurityOwner CreateLogSecurity(LogSecurityForm form);

// The write lock of a log file: a named mutex shared by every process that writes the file
// (opened when it exists), or with a null name one private to this process. An elevated
// process creates it for LocalSystem and Administrators only. Empty on failure.
[[nodiscard]] qv::base::UniqueHandle CreateLogMutex(const wchar_t* name, bool elevated);

}  // namespace QvZrbLogging
