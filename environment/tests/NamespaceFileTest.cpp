// The decoding of a namespace file's bytes, without a file. Portable: built for Windows and by
// the native check build.
#include "environment/NamespaceFile.h"
#include "environment/tests/NamespaceFileCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv::environment;

namespace {

// The bytes in an allocation of exactly their size, so that a read past them is seen.
std::wstring Decode(const std::string& bytes) {
    const std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    return DecodeNamespaceFile(exact.data(), exact.size());
}

TEST(DecodeNamespaceFile, TakesTheUtf16UnitsAfterTheByteOrderMark) {
    for (const testfiles::NamespaceFileCase& c : testfiles::NamespaceFileCases())
        EXPECT_EQ(Decode(c.bytes), c.expected) << c.label;
}

TEST(DecodeNamespaceFile, NoBytesHoldNoNamespace) {
    EXPECT_EQ(DecodeNamespaceFile(nullptr, 0), L"");
    const unsigned char mark[] = {0xFF, 0xFE, 'a', 0};
    EXPECT_EQ(DecodeNamespaceFile(mark, 0), L"");
    EXPECT_EQ(DecodeNamespaceFile(mark, 2), L"");
    EXPECT_EQ(DecodeNamespaceFile(mark, 4), L"a");
}

}  // namespace
