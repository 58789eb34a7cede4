#pragma once
// Exhausted memory in a test program: linking the object library qv_failing_allocation replaces
// the program's global operator new (every non-aligned form, and the matching deletes), so that
// chosen allocations of any thread fail, as they do when the heap is exhausted: the throwing forms
// throw std::bad_alloc, the nothrow forms answer null. Arm a fault only around the code under test:
// the test framework allocates too.
#include <cstdint>

namespace testing_support {

class AllocationFaults {
public:
    // From the `nth` allocation on (1: the next one), `count` allocations fail; 0: every one until
    // Clear. Counting starts again at every Arm.
    static void Arm(std::uint32_t nth, std::uint32_t count);
    // Counts allocations without failing any.
    static void Count() { Arm(0, 0); }
    static void Clear();
    // Allocations asked for since the last Arm or Count, failed or not.
    static std::uint32_t Seen();
    // Allocations failed since the last Arm.
    static std::uint32_t Failed();
};

// Arms a fault for its scope.
class AllocationFault {
public:
    AllocationFault(std::uint32_t nth, std::uint32_t count) { AllocationFaults::Arm(nth, count); }
    ~AllocationFault() { AllocationFaults::Clear(); }
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;
};

// Every allocation fails for its scope.
class ExhaustedMemory : public AllocationFault {
public:
    ExhaustedMemory() : AllocationFault(1, 0) {}
};

}  // namespace testing_support
