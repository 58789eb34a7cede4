#pragma once
// For test programs linked with the object library qv_captured_process_log: the process-wide
// logger then keeps its lines in memory instead of a file.
#include <string>
#include <vector>

#include "logging/tests/CapturingLogger.h"
#include "tests/support/ProcessLogLines.h"

namespace testing_support {

// The lines the process-wide logger has written so far (opened at level 6 on first use).
CapturedLog& ProcessLog();
// ClearProcessLog and ProcessLogMessages (tests/support/ProcessLogLines.h) work on these lines;
// ProcessLogMessages leaves out the log's marker lines.

}  // namespace testing_support
