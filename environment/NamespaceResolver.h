#pragma once
// Finds the installation namespace for a module path: the text of the first "namespace.txt"
// met walking up from the module's directory to the installation's top directory directly below
// a Program Files directory. A fresh object serves each computation; the virtual operations are
// the seams (their slot order is part of the layout).

#include <string>

class NamespaceResolver {
public:
    virtual ~NamespaceResolver() = default;                                            // 0

    // Reads the namespace files of path's parent directories, nearest first, up to and
    // including stop; the first non-empty namespace ends the walk.
    virtual std::wstring SearchUpward(const std::wstring& path, const std::wstring& stop);  // 1
    // The namespace stored in directory\namespace.txt; empty when there is none.
    virtual std::wstring ReadNamespaceFile(const std::wstring& directory);              // 2
    // The 64-bit Program Files directory (the 64-bit registry view), may be empty.
    virtual std::wstring ProgramFilesDirectory();                                       // 3
    // The 32-bit Program Files directory, may be empty.
    virtual std::wstring ProgramFilesX86Directory();                                    // 4
    // which: 5 for ProgramFilesDirectory, any other value for ProgramFilesX86Directory. On a
    // match prefix receives the directory with a trailing backslash.
    virtual bool IsUnderProgramFiles(const std::wstring& path, int which,              // 5
                                     std::wstring& prefix);

    // The namespace for the module file at path (not yet checked for forbidden characters).
    std::wstring FindNamespace(const std::wstring& path);
};
