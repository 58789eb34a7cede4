#pragma once
// For test programs linked with the object library qv_captured_process_log: the process-wide
// logger then keeps its lines in memory instead of a file.
#include <string>
#include <vector>

#include "tests/CapturingLogger.h"

namespace testing_support {

// The lines the process-wide logger has written so far (opened at level 6 on first use).
CapturedLog& ProcessLog();
// Forgets the lines captured so far.
void ClearProcessLog();
// "<mark>: <tag>: <message>" of every captured line after the start of the log, without CR LF.
std::vector<std::string> ProcessLogMessages();

}  // namespace testing_support
