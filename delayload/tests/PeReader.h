#pragma once
// A small reader of PE32 files of the tests' own: the delay-import directory with each
// descriptor's library and import names as stored in the file, and the regular import libraries.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct DelayImportEntry {
    std::string library;
    std::uint32_t attributes = 0;
    std::uint32_t moduleHandleRva = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t boundTable = 0;
    std::uint32_t unloadTable = 0;
    std::vector<std::string> names;  // import names; "#<n>" for an import by ordinal
    std::size_t addressTableEntries = 0;
};

class PeReader {
public:
    // Empty error text on success.
    std::string Load(const std::wstring& path);

    IMAGE_DATA_DIRECTORY DelayDirectory() const { return Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT); }
    WORD DllCharacteristics() const;
    // Walks the descriptors of the delay-import directory up to the empty one.
    std::string ReadDelayImports(std::vector<DelayImportEntry>& entries) const;
    std::vector<std::string> ImportedLibraries() const;
    // Whether `rva` lies in a section that the loader maps writable.
    bool IsWritable(std::uint32_t rva) const;

private:
    IMAGE_DATA_DIRECTORY Directory(int index) const;
    const IMAGE_NT_HEADERS32* Headers() const;
    const BYTE* At(std::uint32_t rva, std::uint32_t size) const;
    bool ReadText(std::uint32_t rva, std::string& text) const;

    std::vector<BYTE> bytes;
    std::vector<IMAGE_SECTION_HEADER> sections;
};
