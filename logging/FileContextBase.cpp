// Placeholder until the log-file implementation lands: no folder is prepared.
#include "logging/FileContextBase.h"

namespace QvZrbLogging {

FileContextBase::FileContextBase(FileSystem::Path* fileSystem, std::wstring nameSpace, std::wstring product,
                                 std::wstring component, std::uint32_t flags)
    : fileSystem(fileSystem), nameSpace(std::move(nameSpace)), product(std::move(product)),
      component(std::move(component)), flags(flags) {}

FileContextBase::~FileContextBase() = default;
bool FileContextBase::Initialize() { return false; }
void FileContextBase::Rotate(int) {}
bool FileContextBase::BuildBasePath(const std::wstring&, bool) { return false; }
std::wstring FileContextBase::FileName(int) const { return {}; }

}  // namespace QvZrbLogging
