/*
 * Replaces the global operator new and delete with forms built on malloc and free, and lets chosen
 * allocations fail. Each replaced new asks NextFails first, which numbers the allocation and
 * compares it with the range set by Arm. The state is global and atomic, because allocations
 * arrive from any thread.
 */
#include "tests/support/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace testing_support {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint32_t> seen{0};
std::atomic<std::uint32_t> failed{0};
std::atomic<std::uint32_t> firstFailing{0};  // 0: none fails
std::atomic<std::uint32_t> failingCount{0};  // 0: every one from the first on

// Numbers start at 1 after Arm. With first 3 and count 2, allocations 3 and 4 fail and 5 succeeds,
// since 5 - 3 >= 2. Testing number < first beforehand keeps the unsigned subtraction from
// wrapping.
bool NextFails() {
    if (!armed.load(std::memory_order_acquire)) return false;
    const std::uint32_t number = seen.fetch_add(1) + 1;
    const std::uint32_t first = firstFailing.load();
    const std::uint32_t count = failingCount.load();
    if (first == 0 || number < first || (count != 0 && number - first >= count)) return false;
    failed.fetch_add(1);
    return true;
}

void* Allocate(std::size_t size) {
    if (NextFails()) throw std::bad_alloc();
    // Operator new must give a non-null pointer for size 0 too, which malloc(0) does not promise.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* AllocateOrNull(std::size_t size) noexcept {
    if (NextFails()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void AllocationFaults::Arm(std::uint32_t nth, std::uint32_t count) {
    // Disarmed while the fields change, so that allocations arriving meanwhile are neither counted
    // nor failed by a half-written range.
    armed.store(false, std::memory_order_release);
    seen.store(0);
    failed.store(0);
    firstFailing.store(nth);
    failingCount.store(count);
    armed.store(true, std::memory_order_release);
}

void AllocationFaults::Clear() { armed.store(false, std::memory_order_release); }

std::uint32_t AllocationFaults::Seen() { return seen.load(); }

std::uint32_t AllocationFaults::Failed() { return failed.load(); }

}  // namespace testing_support

void* operator new(std::size_t size) { return testing_support::Allocate(size); }
void* operator new[](std::size_t size) { return testing_support::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return testing_support::AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return testing_support::AllocateOrNull(size); }
// The replaced forms of new take their blocks from malloc, so the deletes must give them to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
