// The stand-ins' handle registry: handles never come back, a taken or unknown handle finds
// nothing, an entry asked to stay stays, and handles made at once on several threads all differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "standins/common/HandleRegistry.h"

using standin::HandleRegistry;

namespace {

// A minimal payload: the id is how the tests tell which entry a lookup returned.
struct Thing {
    int id;
};

// Reserves a number first and then files the entry under it, so the caller gets back the key that
// find and take expect. A handle that is reserved but never added is a state of its own, which
// other tests produce by calling reserve directly.
void* addThing(HandleRegistry<Thing>& registry, int id) {
    void* handle = registry.reserve();
    registry.add(handle, std::make_shared<Thing>(Thing{id}));
    return handle;
}

std::uintptr_t number(void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

TEST(HandleRegistry, AHandleIsNeverHandedOutAgainAndATakenOneFindsNothing) {
    HandleRegistry<Thing> registry(0x1000);
    void* first = addThing(registry, 1);
    void* second = addThing(registry, 2);
    // The constructor argument is the first handle and each later one is 16 higher: 0x1000,
    // 0x1010, then 0x1020 for the third, even though the first has been taken by then.
    EXPECT_EQ(number(first), 0x1000u);
    EXPECT_EQ(number(second), 0x1010u);
    ASSERT_NE(registry.find(first), nullptr);
    EXPECT_EQ(registry.find(first)->id, 1);

    const auto taken = registry.take(first);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, 1) << "the entry is handed over, alive while the taker holds it";
    EXPECT_EQ(registry.find(first), nullptr);
    EXPECT_EQ(registry.take(first), nullptr) << "taken twice";
    void* third = addThing(registry, 3);
    EXPECT_EQ(number(third), 0x1020u) << "not the freed handle: a stale copy of it stays unknown";
    EXPECT_EQ(registry.find(first), nullptr);
    EXPECT_EQ(registry.find(second)->id, 2);

    // Three ways to be unknown: null, a number that lies between two handles, and a handle
    // reserved without an entry. The list is built once, so reserve runs once here.
    for (void* unknown : {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1008), registry.reserve()})
        EXPECT_EQ(registry.find(unknown), nullptr) << number(unknown);
}

TEST(HandleRegistry, AnEntryAskedToStayStaysAndTheAnswerSaysWhy) {
    HandleRegistry<Thing> registry(0x2000);
    void* handle = addThing(registry, 7);
    // Shared by the first two predicates, so it shows both that the first ran exactly once and
    // that the second never ran.
    int asked = 0;
    const auto kept = registry.take(handle, [&](const Thing& thing) {
        ++asked;
        return thing.id == 7;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(kept.entry, nullptr);
    ASSERT_NE(registry.find(handle), nullptr) << "still registered";

    // 0x2010 is one step past the only handle made so far, so it has the right form but no entry.
    const auto unknown = registry.take(reinterpret_cast<void*>(0x2010), [&](const Thing&) {
        ++asked;
        return true;
    });
    EXPECT_FALSE(unknown.kept) << "an unknown handle is not an entry that stays";
    EXPECT_EQ(unknown.entry, nullptr);
    EXPECT_EQ(asked, 1) << "nothing to ask about";

    // A predicate that answers false lets the entry go: it leaves the registry and is handed over
    // in the result.
    const auto taken = registry.take(handle, [](const Thing&) { return false; });
    EXPECT_FALSE(taken.kept);
    ASSERT_NE(taken.entry, nullptr);
    EXPECT_EQ(taken.entry->id, 7);
    EXPECT_EQ(registry.find(handle), nullptr);
}

TEST(HandleRegistry, ForEachVisitsExactlyTheEntriesThatAreIn) {
    HandleRegistry<Thing> registry(0x3000);
    std::vector<void*> handles;
    for (int id = 0; id < 5; ++id) handles.push_back(addThing(registry, id));
    registry.take(handles[1]);
    registry.take(handles[3]);
    registry.reserve();  // reserved, never added
    // A multiset keeps duplicates, so an entry visited twice would fail the comparison as surely
    // as a missing one.
    std::multiset<int> seen;
    registry.forEach([&](const Thing& thing) { seen.insert(thing.id); });
    EXPECT_EQ(seen, (std::multiset<int>{0, 2, 4}));
}

TEST(HandleRegistry, HandlesMadeAtOnceOnSeveralThreadsAllDiffer) {
    HandleRegistry<Thing> registry(0x10000);
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    // Sized before the threads start, so the outer vector never moves and each thread appends to
    // its own inner vector without a lock.
    std::vector<std::vector<void*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The ids of the threads do not overlap: thread 3 makes 1500 to 1999. A handle that
            // led to another thread's entry would therefore show a wrong id below.
            for (int i = 0; i < kEach; ++i) made[t].push_back(addThing(registry, t * kEach + i));
        });
    // The vectors are read without a lock from here on, which is sound only once every writer has
    // ended.
    for (auto& thread : threads) thread.join();
    std::set<void*> distinct;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            distinct.insert(made[t][i]);
            const auto found = registry.find(made[t][i]);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->id, t * kEach + i);
        }
    // A set drops repeated values, so two equal handles would leave fewer than 8 * 500 = 4000.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
}
