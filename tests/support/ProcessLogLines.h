#pragma once
// What the process-wide logging has written, for tests, in a form that does not depend on the
// platform: "<mark>: <tag>: <message>" per line (no tag: "<mark>: <message>"), without time
// stamp, ids or CR LF. A Windows test program gets it from the capturing logger (link the object
// library qv_captured_process_log, logging/tests/CapturedProcessLog.h); a program of the native check
// build from the native logging stand-in (tests/native/NativeLog.h).
#include <string>
#include <vector>

namespace testing_support {

// Forgets the lines captured so far.
void ClearProcessLog();
// Every line captured since the last clear, in order.
std::vector<std::string> ProcessLogMessages();

}  // namespace testing_support
