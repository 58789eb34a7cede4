#pragma once
// The process-wide logger of the log writer program: a Windows logger whose file operations can
// be told to end the process at a chosen moment, as a crash or a kill would, while the writer
// holds the log's write mutex.

namespace logging_tests {

enum class WriterFault {
    None,
    HalfLine,     // the third line's write puts only its first half into the file, then the process ends
    MidRotation,  // the first rotation that moves two files ends the process after the second move
};

// Before the log is opened.
void SetWriterFault(WriterFault fault);

constexpr unsigned kFaultExitCode = 7;

}  // namespace logging_tests
