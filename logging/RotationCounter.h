#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/UniqueAny.h"

namespace QvZrbLogging {

// How many times one log has been rotated, shared by every process that writes it: a writer
// whose file was opened at an older count holds a generation that another process has moved
// away, and reopens the current file before it writes.
//
// The count lives in a small file beside the log, mapped into every writer. A named section
// would not do: one under Global\ needs SeCreateGlobalPrivilege, which a process in a user
// session without elevation lacks, and one under Local\ is not seen by the writers of other
// sessions (services). The file is refused when it has a second name, as the log is, or when its
// name is a reparse point: a link placed there would otherwise let a privileged writer change
// four bytes of another file.
//
// Read and changed only while the log's write mutex is held.
class RotationCounter {
public:
    bool Open(const std::wstring& path, SECURITY_ATTRIBUTES* security);
    bool IsOpen() const { return static_cast<bool>(view); }
    // 0 while not open.
    std::uint32_t Value() const;
    void Bump();

private:
    volatile LONG* Count() const { return static_cast<volatile LONG*>(view.Get()); }

    qv::base::UniqueFileHandle file;
    qv::base::UniqueHandle mapping;
    qv::base::UniqueMappedView view;
};

}  // namespace QvZrbLogging
