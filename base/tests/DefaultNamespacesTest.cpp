// The default namespaces: matched exactly, each with its product.
// Portable: built for Windows and by the native check build.
#include "base/DefaultNamespaces.h"

#include <gtest/gtest.h>

#include <string>

using qv::base::DefaultNamespace;
using qv::base::FindDefaultNamespace;

using namespace std::string_literals;

namespace {

struct NamespaceCase {
    std::wstring nameSpace;
    unsigned product;  // 0: not a default namespace
};

TEST(DefaultNamespaces, MatchTheWholeTextWithCase) {
    const NamespaceCase cases[] = {
        {L"default", 100},
        {L"lm_default", 1400},
        {L"vno_default", 1500},
        {L"", 0},
        {L"Default", 0},
        {L"LM_DEFAULT", 0},
        {L"lm_", 0},
        {L"lm_defaul", 0},
        {L"lm_default ", 0},
        {L"xlm_default", 0},
        {L"lm_default\0"s, 0},
        {L"lm_abc", 0},
    };
    for (const NamespaceCase& c : cases) {
        const DefaultNamespace* entry = FindDefaultNamespace(c.nameSpace);
        if (c.product == 0) {
            EXPECT_EQ(entry, nullptr) << testing::PrintToString(c.nameSpace);
            continue;
        }
        ASSERT_NE(entry, nullptr) << testing::PrintToString(c.nameSpace);
        EXPECT_EQ(entry->name, c.nameSpace);
        EXPECT_EQ(entry->product, c.product) << testing::PrintToString(c.nameSpace);
    }
}

}  // namespace
