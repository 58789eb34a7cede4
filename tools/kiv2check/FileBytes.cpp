/*
 * Reads a whole file into memory, with the buffer sized once from the open handle and then filled
 * by a loop of reads.
 */
#include "tools/kiv2check/FileBytes.h"

#include <new>

#include "base/UniqueAny.h"

namespace qv::tools {

DWORD ReadFileBytes(const std::wstring& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const base::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return GetLastError();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) return GetLastError();
    if (static_cast<std::uint64_t>(size.QuadPart) > kLargestExaminedFile) return ERROR_FILE_TOO_LARGE;
    try {
        // The limit tested above is 256 MB, so the size fits std::size_t in a 32-bit build, and
        // the count passed to ReadFile fits a DWORD.
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr))
            return GetLastError();
        if (read == 0) break;  // the file shrank behind us: what was there
        done += read;
    }
    // Drops the zero bytes that the first resize put where nothing was read.
    bytes.resize(done);
    return ERROR_SUCCESS;
}

}  // namespace qv::tools
