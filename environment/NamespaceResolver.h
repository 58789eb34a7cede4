#pragma once
// Finds the installation namespace for a module path: the text of the first "namespace.txt"
// met walking up from the module's directory to the installation's top directory directly below
// a Program Files directory. A fresh object serves each computation; the virtual operations are
// the seams (their slot order is part of the layout).

#include <windows.h>

#include <cstddef>
#include <string>

namespace qv::environment {

// What one read of a namespace file found.
struct NamespaceFileRead {
    enum class Outcome {
        Absent,       // no such file or directory (`error` says which)
        Unreadable,   // it could not be opened or read (`error`)
        NoNamespace,  // `bytes` read hold none: two or fewer, or no FF FE mark first
        Found,        // `nameSpace` (not yet checked for forbidden characters)
    };
    std::wstring file;
    Outcome outcome;
    DWORD error;
    std::size_t bytes;
    std::wstring nameSpace;
};

// Told each step of a resolution as it happens. The plug-in passes none: its resolution then
// makes the same calls in the same order as without a trace.
class NamespaceObserver {
public:
    virtual ~NamespaceObserver() = default;
    // which: 5 (Program Files) or 6 (the 32-bit one); folder as compared, with its trailing
    // backslash, or empty when the system has none.
    virtual void OnProgramFiles(int which, const std::wstring& folder, bool matched) = 0;
    // The top installation directory the walk ends at; empty when the module lies directly in
    // the Program Files directory, which has no namespace.
    virtual void OnStopDirectory(const std::wstring& stop) = 0;
    virtual void OnNamespaceFile(const NamespaceFileRead& read) = 0;
    // The namespace found names a path (a backslash, slash or dot): none is used instead.
    virtual void OnRejected(const std::wstring& nameSpace) = 0;
};

class NamespaceResolver {
public:
    NamespaceResolver() = default;
    // The observer, when given, must outlive the resolver.
    explicit NamespaceResolver(NamespaceObserver* observer) : observer(observer) {}

    virtual ~NamespaceResolver() = default;  // 0

    // Reads the namespace files of path's parent directories, nearest first, up to and
    // including stop; the first non-empty namespace ends the walk.
    [[nodiscard]] virtual std::wstring SearchUpward(const std::wstring& path, const std::wstring& stop);  // 1
    // The namespace stored in directory\namespace.txt; empty when there is none.
    [[nodiscard]] virtual std::wstring ReadNamespaceFile(const std::wstring& directory);  // 2
    // The 64-bit Program Files directory (the 64-bit registry view), may be empty. Read once per
    // process: an empty answer is asked for again.
    [[nodiscard]] virtual std::wstring ProgramFilesDirectory();  // 3
    // The 32-bit Program Files directory, may be empty; read once per process as the above.
    [[nodiscard]] virtual std::wstring ProgramFilesX86Directory();  // 4
    // which: 5 for ProgramFilesDirectory, any other value for ProgramFilesX86Directory. On a
    // match prefix receives the directory with a trailing backslash.
    [[nodiscard]] virtual bool IsUnderProgramFiles(const std::wstring& path, int which,  // 5
                                                   std::wstring& prefix);

    // The namespace for the module file at path (not yet checked for forbidden characters).
    [[nodiscard]] std::wstring FindNamespace(const std::wstring& path);

protected:
    NamespaceObserver* Observer() const { return observer; }

private:
    NamespaceObserver* observer = nullptr;
};

}  // namespace qv::environment
