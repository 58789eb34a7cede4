#pragma once
// A text of the machine that does not change while a process lives (a Program Files directory):
// read until a read gives it, then kept for the life of the process. A read that gives nothing (a
// missing value, a failed call) is tried again the next time, so that a passing failure does not
// stay with the process.
#include <mutex>
#include <string>
#include <utility>

namespace qv::environment {

class FoundOnce {
public:
    // What `read` gives, or the text an earlier read gave. Callers on several threads wait for
    // one another; the lock is this object's alone. A lock that cannot be taken throws
    // std::system_error.
    template <typename Read>
    [[nodiscard]] std::wstring Get(Read read) {
        std::lock_guard<std::mutex> guard(mutex);
        if (text.empty()) text = read();
        return text;
    }

private:
    std::mutex mutex;
    std::wstring text;
};

}  // namespace qv::environment
