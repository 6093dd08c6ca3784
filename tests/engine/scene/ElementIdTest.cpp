// Listed first in the suite: its first test must see the counter as a fresh process has it.
#include "TestElement.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <unordered_set>

using namespace LibVellox;

TEST(ElementIdTest, FreshProcessHandsOutTwoThenThree)
{
    // The counter holds the last id given out, not the next one. It starts at 1, so the first
    // element gets 2.
    ASSERT_EQ(lastElementId(), 1u) << "another test created elements first";
    EXPECT_EQ(nextElementId(), 2u);
    EXPECT_EQ(nextElementId(), 3u);
    EXPECT_EQ(lastElementId(), 3u);
    setLastElementId(41);
    EXPECT_EQ(nextElementId(), 42u);
    // Elements draw from the same counter: after 41 come 42 from the call and 43 for this element.
    EXPECT_EQ(TestElement("e").id(), 43u);
}

TEST(ElementIdTest, RaisingPastAStoredIdNeverLowersOrWrapsTheCounter)
{
    constexpr ElementId maxId = std::numeric_limits<ElementId>::max();
    struct Case
    {
        const char *name;
        ElementId counter;
        ElementId stored;
        ElementId counterAfter;
        ElementId nextId;
    };
    // Raising takes the larger of counter and stored id. At the largest id, adding one wraps to 0,
    // which is passed over, so the next id is 1.
    const Case cases[] = {
        { "stored id above the counter", 9, 12, 13, 14 },
        { "stored id equal to the counter", 12, 12, 12, 13 },
        { "stored id below the counter", 20, 7, 20, 21 },
        { "largest id stays on it; the next id skips 0", 5, maxId, maxId, 1 },
        { "counter at the largest id", maxId, 3, maxId, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setLastElementId(c.counter);
        raiseLastElementIdPast(c.stored);
        EXPECT_EQ(lastElementId(), c.counterAfter);
        EXPECT_EQ(nextElementId(), c.nextId);
    }
}

TEST(ElementIdTest, ThreadsCreatingElementsGetDistinctIds)
{
    setLastElementId(1000);
    constexpr int perThread = 2000;
    std::vector<ElementId> ids[4];
    std::vector<std::thread> threads;
    // Each thread fills a list of its own, so the counter is the one thing they share.
    for (auto &list : ids) {
        threads.emplace_back([&list] {
            for (int i = 0; i < perThread; ++i)
                list.push_back(nextElementId());
        });
    }
    for (auto &thread : threads)
        thread.join();
    std::unordered_set<ElementId> unique;
    for (const auto &list : ids)
        unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), size_t(4 * perThread));
    // Four threads taking 2000 ids each move the counter from 1000 to 9000; a lost step would
    // leave it lower.
    EXPECT_EQ(lastElementId(), ElementId(1000 + 4 * perThread));
}
