/*
 * Reads a whole PE32 file into memory and answers questions about its headers, sections and import
 * tables from those bytes. Load must succeed first: it checks the headers and copies the section
 * table, and the other methods rely on both without checking again. The file names its tables and
 * strings by relative address (RVA); At turns such an address into a pointer into the buffer, and
 * ReadText and both import walks go through it. Malformed data shows up as an error text, a null
 * pointer, false or a shorter list.
 */
#include "delayload/tests/PeReader.h"

std::string PeReader::Load(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "cannot open the file";
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    // A short read counts as failure, so later bounds checks against bytes.size() speak of data
    // really read.
    if (!ok || read != bytes.size()) return "cannot read the file";
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return "too short";
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return "no MZ header";
    // The NT headers must lie wholly inside the buffer before Headers() may be dereferenced.
    if (static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > bytes.size()) return "truncated";
    const auto* nt = Headers();
    // The 64-bit format lays out the optional header differently, so its magic is refused here.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return "not a PE32 image";
    const auto* first = IMAGE_FIRST_SECTION(nt);
    const auto offset = reinterpret_cast<const BYTE*>(first) - bytes.data();
    // The table's start depends on the optional header size stored in the file, so its end is
    // checked before the copy below.
    if (offset + nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > bytes.size())
        return "truncated section table";
    sections.assign(first, first + nt->FileHeader.NumberOfSections);
    return {};
}

const IMAGE_NT_HEADERS32* PeReader::Headers() const {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
}

IMAGE_DATA_DIRECTORY PeReader::Directory(int index) const {
    const auto& optional = Headers()->OptionalHeader;
    // A header may declare fewer directories than the array has room for. Such an index, or a
    // negative one turned large by the cast, gives a zeroed entry, which callers read as absent.
    if (static_cast<DWORD>(index) >= optional.NumberOfRvaAndSizes) return {};
    return optional.DataDirectory[index];
}

WORD PeReader::DllCharacteristics() const { return Headers()->OptionalHeader.DllCharacteristics; }

const BYTE* PeReader::At(std::uint32_t rva, std::uint32_t size) const {
    for (const auto& s : sections) {
        const std::uint32_t length = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
        // The range must fit in one section. The 64-bit sum keeps a large size from wrapping round
        // to a small one.
        if (rva < s.VirtualAddress || rva - s.VirtualAddress + static_cast<std::uint64_t>(size) > length) continue;
        // With a section at RVA 0x1000 and raw data at 0x400, RVA 0x1010 gives file offset 0x410.
        const std::uint64_t offset = s.PointerToRawData + (rva - s.VirtualAddress);
        // The part of a section beyond its raw data is zero-filled in memory but has no bytes in
        // the file.
        if (rva - s.VirtualAddress + static_cast<std::uint64_t>(size) > s.SizeOfRawData || offset + size > bytes.size())
            return nullptr;
        return bytes.data() + offset;
    }
    return nullptr;
}

bool PeReader::IsWritable(std::uint32_t rva) const {
    for (const auto& s : sections)
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.Misc.VirtualSize)
            return (s.Characteristics & IMAGE_SCN_MEM_WRITE) != 0;
    return false;
}

bool PeReader::ReadText(std::uint32_t rva, std::string& text) const {
    text.clear();
    for (;; ++rva) {
        const BYTE* c = At(rva, 1);
        // At most 512 characters are accepted, which bounds the walk when no terminator comes.
        if (c == nullptr || text.size() > 512) return false;
        if (*c == 0) return true;
        text.push_back(static_cast<char>(*c));
    }
}

std::string PeReader::ReadDelayImports(std::vector<DelayImportEntry>& entries) const {
    entries.clear();
    const IMAGE_DATA_DIRECTORY directory = DelayDirectory();
    if (directory.VirtualAddress == 0) return "the delay-import directory is empty";
    for (std::uint32_t rva = directory.VirtualAddress;; rva += 32) {
        const auto* words = reinterpret_cast<const std::uint32_t*>(At(rva, 32));
        if (words == nullptr) return "a descriptor lies outside the file's data";
        bool empty = true;
        for (int i = 0; i < 8; ++i) empty = empty && words[i] == 0;
        if (empty) break;
        if (rva + 32 > directory.VirtualAddress + directory.Size) return "the descriptors overrun the directory";
        DelayImportEntry entry;
        entry.attributes = words[0];
        entry.moduleHandleRva = words[2];
        entry.boundTable = words[5];
        entry.unloadTable = words[6];
        entry.timeDateStamp = words[7];
        if (!ReadText(words[1], entry.library)) return "unreadable library name";
        for (std::uint32_t slot = 0;; ++slot) {
            const auto* name = reinterpret_cast<const std::uint32_t*>(At(words[4] + 4 * slot, 4));
            const auto* address = reinterpret_cast<const std::uint32_t*>(At(words[3] + 4 * slot, 4));
            if (name == nullptr || address == nullptr) return "unreadable import tables of " + entry.library;
            // Counted apart from the names, including the slot opposite the terminating zero:
            // three names with a fourth non-zero address give 4 against 3.
            if (*address != 0) ++entry.addressTableEntries;
            if (*name == 0) break;
            // The top bit marks an ordinal: 0x80000007 becomes "#7".
            if (*name & IMAGE_ORDINAL_FLAG32) {
                entry.names.push_back("#" + std::to_string(*name & 0xffff));
            } else {
                std::string text;
                // A two-byte hint precedes the name's characters.
                if (!ReadText(*name + 2, text)) return "unreadable import name of " + entry.library;
                entry.names.push_back(text);
            }
        }
        entries.push_back(entry);
    }
    // The size includes the empty descriptor at the end: two libraries need 3 * 32 = 96 bytes.
    if (directory.Size != (entries.size() + 1) * 32) return "the directory size is not the array with its end";
    return {};
}

std::vector<std::string> PeReader::ImportedLibraries() const {
    std::vector<std::string> libraries;
    const IMAGE_DATA_DIRECTORY directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.VirtualAddress == 0) return libraries;
    for (std::uint32_t rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* descriptor =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(rva, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        // A zero name address ends the array; the directory's size is not consulted.
        if (descriptor == nullptr || descriptor->Name == 0) break;
        std::string name;
        if (ReadText(descriptor->Name, name)) libraries.push_back(name);
    }
    return libraries;
}
