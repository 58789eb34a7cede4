#include "delayload/PrepareDelayLoad.h"

#include "delayload/DelayLoadBinding.h"
#include "delayload/DelayLoadRecords.h"
#include "delayload/DelayLoader.h"
#include "delayload/ExceptionGuard.h"

#include <cstring>
#include <mutex>

namespace qv::delayload {

namespace {

void Clear(DelayLoadError& error, std::int32_t code) {
    error.code = code;
    std::memset(error.library, 0, sizeof error.library);
}

std::int32_t PreparationCode(DWORD exceptionCode) {
    switch (exceptionCode) {
        case kDelayLoadModuleNotFound: return 1;
        case kDelayLoadProcedureNotFound: return 2;
        case kDelayLoadInvalidParameter: return 3;
        default: return 0;
    }
}

struct Preparation {
    DelayLoadError* error;
    std::mutex* mutex;
};

// Runs during dispatch, while the raiser's delay-load information record still exists.
bool TakeDelayLoadFailure(const EXCEPTION_RECORD& record, void* context) {
    const std::int32_t code = PreparationCode(record.ExceptionCode);
    if (code == 0) return false;
    auto& error = *static_cast<Preparation*>(context)->error;
    Clear(error, code);
    const auto* information = record.NumberParameters >= 1
                                  ? reinterpret_cast<const DelayLoadInformation*>(record.ExceptionInformation[0])
                                  : nullptr;
    if (information != nullptr && information->libraryName != nullptr)
        std::strncpy(error.library, information->libraryName, sizeof error.library - 1);
    return true;
}

// A foreign exception that an outer handler takes abandons PrepareDelayLoad's frame without
// running its destructors: the lock is released here instead.
void ReleaseOnUnwind(void* context) { static_cast<Preparation*>(context)->mutex->unlock(); }

struct LibraryCall {
    FARPROC entry;
    const DelayLoadDescriptor* library;
};

// Runs under the guard: owns nothing, as a frame that a delay-load failure abandons must.
void CallAndBindLibrary(void* argument) {
    const auto& call = *static_cast<const LibraryCall*>(argument);
    reinterpret_cast<void (*)()>(reinterpret_cast<void*>(call.entry))();
    BindEveryImport(call.library);
}

}  // namespace

std::int32_t PrepareDelayLoad(const wchar_t* name, FARPROC entry, DelayLoadError* error, PreparedImports imports) {
    DelayLoadError local;
    DelayLoadError& result = error != nullptr ? *error : local;
    if (entry == nullptr) {
        Clear(result, 3);
        return 3;
    }
    DelayLoader& loader = DelayLoader::Instance();
    std::lock_guard<std::mutex> lock(loader.mutex);
    loader.namespaceName = name != nullptr ? name : L"";
    Clear(result, 0);
    Preparation preparation{&result, &loader.mutex};
    // Found before the call, while the slot still holds the value the caller read.
    const LibraryCall call{entry, imports == PreparedImports::Library ? DescriptorHolding(entry) : nullptr};
    ExceptionGuard guard(&TakeDelayLoadFailure, &preparation, &ReleaseOnUnwind);
    // The code of an accepted failure is in `result` already: TakeDelayLoadFailure wrote it.
    if (call.library != nullptr) {
        static_cast<void>(guard.Call(&CallAndBindLibrary, const_cast<LibraryCall*>(&call)));
    } else {
        static_cast<void>(
            guard.Call(reinterpret_cast<ExceptionGuard::Function>(reinterpret_cast<void*>(entry)), nullptr));
    }
    return result.code;
}

}  // namespace qv::delayload
