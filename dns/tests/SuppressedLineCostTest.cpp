// A suppressed debug line costs the handler nothing of its argument: with the log at level 4 the
// domain list's text is never made, so taking a list allocates only the strings kept and their
// vector. Windows only: it counts this program's allocations through the test support's
// replacement of the global operator new, which the native build's sanitizers keep for themselves.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "dns/DNSSettings.h"
#include "dns/tests/FakeDriver.h"
#include "logging/LogLevels.h"
#include "logging/QvZrbLog.h"
#include "logging/tests/CapturedProcessLog.h"
#include "tests/support/FailingAllocation.h"

namespace {

// The process log's threshold, as a refresh a minute after the last one reads it.
void SetThreshold(int level) {
    auto* logger = static_cast<testing_support::CapturingLogger*>(QvZrbLogGetLogger());
    testing_support::ProcessLog().configuredLevel = level;
    logger->now += 60001;
    QvZrbLogIsEnabled(QvZrbLogging::LogLevelFatal);
}

struct Threshold {
    explicit Threshold(int level) { SetThreshold(level); }
    ~Threshold() { SetThreshold(QvZrbLogging::LogLevelVerbose); }
};

}  // namespace

TEST(SuppressedLineCost, TakingAListAtLevelFourMakesNoTextOfIt) {
    constexpr std::size_t kDomains = 200, kLength = 100;
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < kDomains; ++i) list.push_back(std::string(kLength - 4, 'a') + std::to_string(1000 + i));
    kiv2::um::DNSSettings handler(dns_tests::kFakeCore);

    const Threshold info(QvZrbLogging::LogLevelInfo);
    ASSERT_FALSE(QvZrbLogIsEnabled(QvZrbLogging::LogLevelDebug));
    testing_support::ClearProcessLog();
    testing_support::AllocationFaults::Count();
    handler.onDomains(list);
    const std::size_t allocated = testing_support::AllocationFaults::BytesSeen();
    testing_support::AllocationFaults::Clear();

    // What the kept strings and their vector need; the list's text alone would be more than
    // half as much again (every domain, its quotes and a comma).
    const std::size_t kept = kDomains * (sizeof(std::string) + kLength + 1);
    EXPECT_LT(allocated, kept + kDomains * kLength / 2) << "kept strings need " << kept;
    EXPECT_TRUE(testing_support::ProcessLogMessages().empty());
}
