#include "logging/filesystem/File.h"

namespace QvZrbLogging::FileSystem {

File::~File() = default;

bool File::Open(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    if (IsOpen()) return true;
    narrow = true;
    atEnd = false;
    // Every writer of the log shares it fully, so that another process may append to, rename or
    // delete the file while this one has it open. A reparse point at the name (a link placed there
    // to steer an elevated writer's lines into another file) is opened itself, not followed, and
    // then refused.
    handle.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (Validate()) return true;
    const DWORD error = GetLastError();
    Close();
    SetLastError(error);
    return false;
}

void File::Close() {
    handle.Reset();
    atEnd = false;
}

// Every write goes to the end of the file: at the position where the last seek found the end, or,
// when no seek has found it since the file was opened or read (the file check leaves the position
// after the start; a seek may have failed), at the end as the platform finds it for this write.
// The second costs a platform a lot more per line than the first.
bool File::Write(const void* bytes, std::uint32_t count) {
    if (!IsOpen()) return false;
    DWORD written = 0;
    if (atEnd) return WriteFile(handle.Get(), bytes, count, &written, nullptr) != FALSE;
    OVERLAPPED end{};
    end.Offset = 0xFFFFFFFFu;
    end.OffsetHigh = 0xFFFFFFFFu;
    return WriteFile(handle.Get(), bytes, count, &written, &end) != FALSE;
}

std::uint32_t File::SeekToEnd() {
    if (!IsOpen()) return 0;
    LARGE_INTEGER distance{};
    LARGE_INTEGER position{};
    atEnd = SetFilePointerEx(handle.Get(), distance, &position, FILE_END) != FALSE;
    if (!atEnd) return 0;
    return static_cast<std::uint32_t>(position.QuadPart & 0xFFFFFFFFu);
}

void File::Flush() {
    if (IsOpen()) FlushFileBuffers(handle.Get());
}

bool File::IsOpen() const { return static_cast<bool>(handle); }

bool File::IsNarrow() const { return narrow; }

// A second name of the same file could be one that an attacker placed somewhere it can read:
// such a file is never written, and neither is a reparse point at the log's name. The link count
// comes from the standard information class and the attributes from the basic one: the full
// record of GetFileInformationByHandle also asks for the volume's serial number, which costs Wine
// more than everything else a written line does together. A failed query tells nothing: the open
// followed no link, so the writer goes on with the file it has.
bool File::Validate() {
    if (!IsOpen()) return false;
    FILE_STANDARD_INFO information{};
    if (GetFileInformationByHandleEx(handle.Get(), FileStandardInfo, &information, sizeof(information)) &&
        information.NumberOfLinks > 1) {
        return false;
    }
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &basic, sizeof(basic)) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    unsigned char start[2] = {0, 0};
    DWORD read = 0;
    atEnd = false;
    if (ReadFile(handle.Get(), start, sizeof(start), &read, nullptr) && read == sizeof(start) && start[0] == 0xFF &&
        start[1] == 0xFE) {
        narrow = false;
    }
    return true;
}

// A seek from the start to the size just read costs less than a seek from the end, which asks
// for the size again. A failed query tells nothing about the links: the writer goes on with the
// file it has.
bool File::SeekToEndIfNamed(std::uint32_t& size) {
    if (!IsOpen()) return false;
    FILE_STANDARD_INFO information{};
    if (!GetFileInformationByHandleEx(handle.Get(), FileStandardInfo, &information, sizeof(information)) ||
        !SetFilePointerEx(handle.Get(), information.EndOfFile, nullptr, FILE_BEGIN)) {
        size = SeekToEnd();
        return true;
    }
    atEnd = true;
    size = static_cast<std::uint32_t>(information.EndOfFile.QuadPart & 0xFFFFFFFFu);
    return !information.DeletePending && information.NumberOfLinks == 1;
}

// A last byte that cannot be read counts as the end of a half line: ending a line twice costs an
// empty line, two lines run together cost both.
bool File::EndsWithLineBreak() {
    if (!IsOpen()) return true;
    atEnd = false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.Get(), &size)) return false;
    if (size.QuadPart == 0) return true;
    const ULONGLONG lastByte = static_cast<ULONGLONG>(size.QuadPart) - 1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(lastByte & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
    char last = 0;
    DWORD read = 0;
    return ReadFile(handle.Get(), &last, 1, &read, &at) && read == 1 && last == '\n';
}

}  // namespace QvZrbLogging::FileSystem
