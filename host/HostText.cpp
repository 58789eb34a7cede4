#include "host/HostText.h"

#include <cstdlib>
#include <cwchar>
#include <string>

// The host text lives in the host; the plug-in copies it and gives it back through freeText.
const wchar_t* __stdcall HostGetText(void* hostContext) {
    const std::wstring& text = *static_cast<const std::wstring*>(hostContext);
    auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

void __stdcall HostFreeText(const wchar_t* text) { std::free(const_cast<wchar_t*>(text)); }
