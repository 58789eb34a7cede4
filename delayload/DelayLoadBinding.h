#pragma once
// Binds one delay-loaded import: the routine that every delay-load stub of the module reaches.

#include "delayload/DelayLoadRecords.h"

namespace qv::delayload {

// Finds the library through FindLibrary (under DelayLoader's namespace) unless its module-handle
// slot is already set, looks the import up, writes it into `importSlot` and returns it.
// Failures raise kDelayLoadModuleNotFound, kDelayLoadProcedureNotFound or
// kDelayLoadInvalidParameter with a DelayLoadInformation as the single parameter; if a handler
// resumes, the result is the record's `function` (null unless the handler set one).
// `descriptor` must lie in the module this routine is linked into (its addresses are relative).
[[nodiscard]] FARPROC BindDelayLoadImport(const DelayLoadDescriptor* descriptor, FARPROC* importSlot);

// The descriptor, among those the PE header of this routine's module lists as its delay imports,
// whose import address table holds `value` in one of its slots; null when none does (or the
// header lists none).
[[nodiscard]] const DelayLoadDescriptor* DescriptorHolding(FARPROC value);

// Binds every import of `descriptor` in table order, with the failures of BindDelayLoadImport.
void BindEveryImport(const DelayLoadDescriptor* descriptor);

}  // namespace qv::delayload
