/*
 * Holds the fixed data of a sweep: start settings, an earlier log's bytes, and the ordered
 * notifications with their expected results. The start settings and the check entries give their
 * configuration twice, as JSON and as C++ values, so a change to one needs the same change in the
 * other. The two functions build their data on the first call and return references to it.
 */
#include "tests/faults/SweepScript.h"

namespace fault_sweeps {

const char kStartSettings[] =
    R"({"kp.prop.kiv.isolation.en":0,"kp.prop.kiv.isolation.domains":["corp.example","intranet.local"]})";
const int kStartFlag = 0;
const std::vector<std::string> kStartDomains = {"corp.example", "intranet.local"};
const char kStatusSetting[] = "kp.current_user.prop.kiv2.dns.isolation.en";

// The line ends are CR LF, so a comparison has to read the file as bytes, without newline
// translation.
const std::string& EarlierLog() {
    static const std::string bytes =
        "\r\n"
        "2021-03-04 05:06:07.008 [0bad.0bee]  I: ***  LOGGING STARTED  *** (UTC+2:00, session: 0x1)\r\n"
        "2021-03-04 05:06:07.009 [0bad.0bee]  I: KIV2DNS::KIV2DNS: Version: 02.02.28.352 (earlier)\r\n"
        "2021-03-04 05:06:07.120 [0bad.0c01]  D: kiv2::um::DNSSettings::onDomains: list: [\"earlier.example\"]\r\n"
        "2021-03-04 05:06:09.500 [0bad.0bee]  I: ***  LOGGING ENDED  ***\r\n";
    return bytes;
}

// Flag and domains mean something in the check entries only; the others carry 0 and an empty list.
// The two checks expect 1 and 0, so a configuration left over from the first cannot pass for the
// second.
const std::vector<SweepNotification>& SweepNotifications() {
    static const std::vector<SweepNotification> notifications = {
        {"flag", R"({"kp.prop.kiv.isolation.en":1})", false, 0, {}},
        {"domains",
         R"({"kp.prop.kiv.isolation.domains":["alpha.example","beta.example","\u00fcml.example"]})",
         false,
         0,
         {}},
        {"not-json", R"({"kp.prop.kiv.isolation.en":)", false, 0, {}},
        {"not-object", R"(["kp.prop.kiv.isolation.en",1])", false, 0, {}},
        {"number-domain", R"({"kp.prop.kiv.isolation.domains":["gamma.example",7]})", false, 0, {}},
        {"null-text", nullptr, false, 0, {}},
        {"check-on",
         R"({"kp":{"prop":{"kiv":{"isolation":{"en":1}}}},"kp.prop.kiv.isolation.domains":["check-one.example"]})",
         true,
         1,
         {"check-one.example"}},
        {"check-off",
         R"({"kp.prop.kiv.isolation.en":0,"kp.prop.kiv.isolation.domains":["two.example","c2.example"]})",
         true,
         0,
         {"two.example", "c2.example"}},
    };
    return notifications;
}

}  // namespace fault_sweeps
