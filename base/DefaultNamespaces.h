#pragma once
// The namespaces that stand for an installation without a namespace of its own, each with the
// product whose delay-load key holds its libraries. The log tree gives them no namespace level;
// the library search looks in their product's key. Portable; stateless.

#include <string>

namespace qv::base {

struct DefaultNamespace {
    const wchar_t* name;
    unsigned product;  // the last key name below "SOFTWARE\Quorvex\ZRB\Delay loading"
};

// The entry whose name is exactly `nameSpace` (case-sensitive, the whole text); null when it is
// none of them, the empty namespace included.
[[nodiscard]] const DefaultNamespace* FindDefaultNamespace(const std::wstring& nameSpace);

}  // namespace qv::base
