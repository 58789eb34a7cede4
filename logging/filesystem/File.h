#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/UniqueAny.h"

namespace QvZrbLogging::FileSystem {

// One open log file. Opening refuses a file with a second hard link and a reparse point at the
// name (opened itself, never followed), and notes whether the file starts with the UTF-16
// byte-order mark (such a file is rotated away, never appended to).
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    virtual ~File();
    [[nodiscard]] virtual bool Open(const std::wstring& path, SECURITY_ATTRIBUTES* security);
    virtual void Close();
    // Appends at the end of the file: where the last seek found it, or, with no seek since the
    // file was opened or read, where the platform finds it now.
    [[nodiscard]] virtual bool Write(const void* bytes, std::uint32_t count);
    virtual std::uint32_t SeekToEnd();
    virtual void Flush();
    virtual bool IsOpen() const;
    virtual bool IsNarrow() const;
    [[nodiscard]] virtual bool Validate();
    // For a writer that keeps the file open, what SeekToEnd does and one check more, for the
    // same single query of the file: false when the open file has lost its name (deleted behind
    // this handle) or gained a second one, so that the writer reopens the current file by name;
    // otherwise true, with the size modulo 2^32 and the position at the end.
    [[nodiscard]] virtual bool SeekToEndIfNamed(std::uint32_t& size);
    // True when the file is empty or its last byte ends a line; false when that byte cannot be
    // read.
    virtual bool EndsWithLineBreak();

protected:
    bool narrow = true;
    qv::base::UniqueFileHandle handle;
    // The position is the end of the file as the last seek found it.
    bool atEnd = false;
};

}  // namespace QvZrbLogging::FileSystem
