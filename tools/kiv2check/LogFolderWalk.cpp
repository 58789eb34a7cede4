/*
 * Follows the log folder path with the base class's walk and records the folders it makes, or
 * works out what would be made when it may not create. The base class asks through
 * FolderAttributes, RemoveFolder and MakeFolder, which are overridden here. A foreseen level is
 * answered as an existing folder, so the walk goes on below it, and its descriptor serves as the
 * parent's for the next level. Failures are passed on as the last error, as the system calls would
 * do.
 */
#include "tools/kiv2check/LogFolderWalk.h"

#include "tools/kiv2check/NewObjectSecurity.h"

namespace qv::tools {
namespace {

// The folder above `path`; a drive's or the current drive's root with its backslash.
std::wstring ParentOf(const std::wstring& path) {
    const std::size_t at = path.rfind(L'\\');
    std::wstring parent = at == std::wstring::npos ? std::wstring() : path.substr(0, at);
    // `C:\logs` leaves `C:` and `\logs` leaves nothing; both get the backslash back, since `C:`
    // alone would mean the drive's current folder.
    if (parent.empty() || (parent.size() == 2 && parent[1] == L':')) parent += L'\\';
    return parent;
}

}  // namespace

bool LogFolderWalk::CreateDirectories(const std::wstring& path, std::size_t start, SECURITY_ATTRIBUTES* given) {
    folder = path;
    // Stored before the walk starts, because Foresee reads it through CreatorSecurity.
    security = given;
    const bool made = Path::CreateDirectories(path, start, given);
    if (!made) error = GetLastError();
    return made;
}

DWORD LogFolderWalk::FolderSecurity(SecurityDescriptor& descriptor) const {
    for (const auto& level : foreseen) {
        if (level.first != folder) continue;
        descriptor = level.second;
        return ERROR_SUCCESS;
    }
    return descriptor.Read(folder);
}

DWORD LogFolderWalk::FolderAttributes(const std::wstring& path) {
    // Such a level is not on the disk; without this answer the walk would find it missing again.
    for (const auto& level : foreseen)
        if (level.first == path) return FILE_ATTRIBUTE_DIRECTORY;
    const DWORD attributes = Path::FolderAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        bool seen = false;
        // The walk may ask about a path more than once, but it is listed once.
        for (const auto& known : reparsePoints) seen = seen || known == path;
        if (!seen) reparsePoints.push_back(path);
    }
    return attributes;
}

bool LogFolderWalk::RemoveFolder(const std::wstring&) {
    reparseLeft = true;
    // Gives the caller a code as from a refused removal; the link stays in place.
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool LogFolderWalk::MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* given) {
    if (!creates) return Foresee(path);
    if (!Path::MakeFolder(path, given)) return false;
    levels.push_back({path, std::wstring()});
    return true;
}

// CreateDirectoryW's answers: the parent must be a folder that lets this process add one.
bool LogFolderWalk::Foresee(const std::wstring& path) {
    SecurityDescriptor parent;
    const DWORD read = ParentSecurity(path, parent);
    // A missing parent is what CreateDirectoryW itself would report, so it is a result. Other
    // codes mean that the descriptor could not be read, and are also kept in `checkError`.
    if (read != ERROR_SUCCESS) return Fail(read, read != ERROR_PATH_NOT_FOUND);
    const DWORD access = token.Check(parent.Get(), FILE_ADD_SUBDIRECTORY);
    if (access != ERROR_SUCCESS) return Fail(access, access != ERROR_ACCESS_DENIED);
    SecurityDescriptor made;
    const DWORD built = NewObjectSecurity(parent, CreatorSecurity(), true, token, made);
    if (built != ERROR_SUCCESS) return Fail(built, true);
    // The text is taken before the descriptor is moved into `foreseen`.
    levels.push_back({path, made.DaclText()});
    foreseen.emplace_back(path, std::move(made));
    return true;
}

DWORD LogFolderWalk::ParentSecurity(const std::wstring& path, SecurityDescriptor& descriptor) {
    const std::wstring parent = ParentOf(path);
    for (const auto& level : foreseen) {
        if (level.first != parent) continue;
        descriptor = level.second;
        return ERROR_SUCCESS;
    }
    // Calls the base class's version, so that looking at a parent does not list it among the
    // reparse points.
    const DWORD attributes = Path::FolderAttributes(parent);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_PATH_NOT_FOUND;
    return descriptor.Read(parent);
}

bool LogFolderWalk::Fail(DWORD code, bool checking) {
    if (checking) checkError = code;
    SetLastError(code);
    return false;
}

}  // namespace qv::tools
