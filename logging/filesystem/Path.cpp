// Placeholder until the log-file implementation lands.
#include "logging/filesystem/Path.h"

#include <new>

namespace QvZrbLogging::FileSystem {

File* Path::NewFile() { return new (std::nothrow) File; }
bool Path::FileExists(const std::wstring&) { return false; }
bool Path::CreateDirectories(const std::wstring&, std::size_t, SECURITY_ATTRIBUTES*) { return false; }
bool Path::Move(const std::wstring&, const std::wstring&) { return false; }
bool Path::Delete(const std::wstring&) { return false; }

}  // namespace QvZrbLogging::FileSystem
