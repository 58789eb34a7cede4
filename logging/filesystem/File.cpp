// Placeholder until the log-file implementation lands.
#include "logging/filesystem/File.h"

namespace QvZrbLogging::FileSystem {

File::~File() = default;
bool File::Open(const std::wstring&, SECURITY_ATTRIBUTES*) { return false; }
void File::Close() {}
bool File::Write(const void*, std::uint32_t) { return false; }
std::uint32_t File::SeekToEnd() { return 0; }
void File::Flush() {}
bool File::IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
bool File::IsNarrow() const { return narrow; }
bool File::Validate() { return false; }

}  // namespace QvZrbLogging::FileSystem
