#include "base/DefaultNamespaces.h"

namespace qv::base {
namespace {

// In the order they are compared; the names differ, so at most one matches.
constexpr DefaultNamespace kDefaultNamespaces[] = {
    {L"default", 100},
    {L"lm_default", 1400},
    {L"vno_default", 1500},
};

}  // namespace

const DefaultNamespace* FindDefaultNamespace(const std::wstring& nameSpace) {
    for (const DefaultNamespace& entry : kDefaultNamespaces) {
        if (nameSpace == entry.name) return &entry;
    }
    return nullptr;
}

}  // namespace qv::base
