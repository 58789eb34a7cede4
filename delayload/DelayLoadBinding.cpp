#include "delayload/DelayLoadBinding.h"

#include "delayload/DelayLoader.h"
#include "delayload/LibrarySearch.h"

#include <string>

// The base of the module this routine is linked into, which holds the descriptors it binds.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qv::delayload {

namespace {

// The whole image, of which the symbol names only the first header.
BYTE* ModuleBase() {
    BYTE* base = reinterpret_cast<BYTE*>(&__ImageBase);
    asm("" : "+r"(base));
    return base;
}

template <typename T>
T* FromRva(std::uint32_t rva) {
    return reinterpret_cast<T*>(ModuleBase() + rva);
}

void RaiseFailure(DWORD code, DelayLoadInformation& information) {
    const ULONG_PTR parameter = reinterpret_cast<ULONG_PTR>(&information);
    RaiseException(code, 0, 1, &parameter);
}

// Owning objects live only in here, never in a frame that raises: a guard that resumes after
// the exception abandons the frames below it without running their destructors.
HMODULE FindForBinding(const char* libraryName, DWORD& lastError) {
    const std::string name(libraryName);
    HMODULE module = qv::delayload::FindLibrary(name, DelayLoader::Instance().namespaceName);
    lastError = module != nullptr ? ERROR_SUCCESS : GetLastError();
    return module;
}

void DescribeImport(const DelayLoadDescriptor& descriptor, const FARPROC* importSlot, DelayLoadProcedure& procedure) {
    const auto index = importSlot - FromRva<FARPROC>(descriptor.importAddressTable);
    const IMAGE_THUNK_DATA32& entry = FromRva<IMAGE_THUNK_DATA32>(descriptor.importNameTable)[index];
    if (IMAGE_SNAP_BY_ORDINAL32(entry.u1.Ordinal)) {
        procedure.importByName = 0;
        procedure.ordinal = IMAGE_ORDINAL32(entry.u1.Ordinal);
    } else {
        procedure.importByName = 1;
        procedure.name = reinterpret_cast<const char*>(FromRva<IMAGE_IMPORT_BY_NAME>(entry.u1.AddressOfData)->Name);
    }
}

// Publishes the handle; a thread that lost the race to the same library drops its reference.
HMODULE PublishModule(HMODULE* handleSlot, HMODULE module) {
    void* previous = InterlockedExchangePointer(reinterpret_cast<void* volatile*>(handleSlot), module);
    if (previous == module) FreeLibrary(module);
    return module;
}

// The delay-load descriptors that the post-link step records in the module's PE header, ending
// with an empty one; null when the header lists none.
const DelayLoadDescriptor* FirstDescriptor() {
    const auto* headers =
        FromRva<const IMAGE_NT_HEADERS32>(static_cast<std::uint32_t>(FromRva<const IMAGE_DOS_HEADER>(0)->e_lfanew));
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(DelayLoadDescriptor)) return nullptr;
    return FromRva<const DelayLoadDescriptor>(directory.VirtualAddress);
}

bool IsListedImport(const DelayLoadDescriptor& descriptor, std::size_t index) {
    return FromRva<const IMAGE_THUNK_DATA32>(descriptor.importNameTable)[index].u1.AddressOfData != 0;
}

}  // namespace

const DelayLoadDescriptor* DescriptorHolding(FARPROC value) {
    for (const DelayLoadDescriptor* descriptor = FirstDescriptor();
         descriptor != nullptr && descriptor->libraryName != 0; ++descriptor) {
        if ((descriptor->attributes & kDelayLoadAttributeRva) == 0) continue;
        const FARPROC* slots = FromRva<const FARPROC>(descriptor->importAddressTable);
        for (std::size_t index = 0; IsListedImport(*descriptor, index); ++index) {
            if (slots[index] == value) return descriptor;
        }
    }
    return nullptr;
}

void BindEveryImport(const DelayLoadDescriptor* descriptor) {
    FARPROC* slots = FromRva<FARPROC>(descriptor->importAddressTable);
    for (std::size_t index = 0; IsListedImport(*descriptor, index); ++index) {
        // The binding writes the function into its slot; a failure raises.
        static_cast<void>(BindDelayLoadImport(descriptor, &slots[index]));
    }
}

FARPROC BindDelayLoadImport(const DelayLoadDescriptor* descriptor, FARPROC* importSlot) {
    DelayLoadInformation information{};
    information.size = sizeof information;
    information.descriptor = descriptor;
    information.importSlot = importSlot;
    const bool relative = (descriptor->attributes & kDelayLoadAttributeRva) != 0;
    // An old-style descriptor holds plain addresses: its name is still readable as one.
    information.libraryName = relative ? FromRva<const char>(descriptor->libraryName)
                                       : reinterpret_cast<const char*>(static_cast<ULONG_PTR>(descriptor->libraryName));
    if (!relative) {
        RaiseFailure(kDelayLoadInvalidParameter, information);
        return nullptr;
    }
    DescribeImport(*descriptor, importSlot, information.procedure);

    auto* handleSlot = FromRva<HMODULE>(descriptor->moduleHandle);
    HMODULE module = *reinterpret_cast<HMODULE volatile*>(handleSlot);
    if (module == nullptr) {
        module = FindForBinding(information.libraryName, information.lastError);
        if (module == nullptr) {
            RaiseFailure(kDelayLoadModuleNotFound, information);
            return information.function;
        }
        PublishModule(handleSlot, module);
    }
    information.module = module;

    FARPROC function = information.procedure.importByName
                           ? GetProcAddress(module, information.procedure.name)
                           : GetProcAddress(module, MAKEINTRESOURCEA(information.procedure.ordinal));
    if (function == nullptr) {
        information.lastError = GetLastError();
        RaiseFailure(kDelayLoadProcedureNotFound, information);
        function = information.function;
        // A null slot would turn the next call into a jump to address 0; left alone, it still
        // leads to the stub and the next call reports the failure again.
        if (function == nullptr) return nullptr;
    }
    InterlockedExchangePointer(reinterpret_cast<void* volatile*>(importSlot), reinterpret_cast<void*>(function));
    return function;
}

}  // namespace qv::delayload
