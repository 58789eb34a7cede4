#pragma once
// Sole owner of a loaded library: freed on every way out of the scope.

#include <windows.h>

class LibraryModule {
public:
    explicit LibraryModule(HMODULE module) : module_(module) {}
    ~LibraryModule()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    LibraryModule(const LibraryModule&) = delete;
    LibraryModule& operator=(const LibraryModule&) = delete;

    HMODULE Get() const { return module_; }

private:
    HMODULE module_;
};
