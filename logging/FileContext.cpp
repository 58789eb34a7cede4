// Placeholder until the log-file implementation lands: lines are not stored.
#include "logging/FileContext.h"

namespace QvZrbLogging {

FileContext::FileContext(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product,
                         std::wstring component, int level, std::uint32_t flags)
    : FileContextBase(fileSystem, std::move(nameSpace), std::move(product), std::move(component), flags),
      defaultLevel(level) {}

FileContext::~FileContext() = default;
bool FileContext::Initialize() { return FileContextBase::Initialize(); }
void FileContext::Write(const std::string&) {}
void FileContext::Flush() {}
int FileContext::ConfiguredLevel() { return defaultLevel; }
bool FileContext::DebugOutputEnabled() { return false; }
bool FileContext::PrepareFile() { return false; }
void FileContext::DeleteByRename(const std::wstring&) {}
std::wstring FileContext::MutexName(bool) const { return {}; }

}  // namespace QvZrbLogging
