/*
 * Checks the sorting routines on ints, floats and whole records, using comparators of the kind
 * qsort takes. Fixed and random arrays go in, and the results are held against a literal, against
 * std::sort or against properties that sorted data must have. One comparator doubles as a probe:
 * it reports the distance between compared elements through a shared pointer, which a test has to
 * set before sorting.
 */
#include "math/Sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Yields -1, 0 or 1 from two comparisons. Returning x - y instead would overflow for operands such
// as INT_MIN and 1.
int compareInts(const void *a, const void *b)
{
    const int x = *static_cast<const int *>(a);
    const int y = *static_cast<const int *>(b);
    return (x > y) - (x < y);
}

int compareFloats(const void *a, const void *b)
{
    const float x = *static_cast<const float *>(a);
    const float y = *static_cast<const float *>(b);
    return (x > y) - (x < y);
}

// A record larger than a word, ordered by key only.
struct Record
{
    int key;
    int tag;
    double payload;
};

// Hands only the keys to compareInts, so records with equal keys compare as 0 whatever their tags,
// and their relative order stays open.
int compareRecords(const void *a, const void *b)
{
    return compareInts(&static_cast<const Record *>(a)->key, &static_cast<const Record *>(b)->key);
}

using IntSorter = void (*)(std::vector<int> &);

TEST(Sorting, SortsTheExampleWithEveryRoutine)
{
    const std::vector<int> input = { 5, 3, 9, 1, 7, 3, 8, 2, 6, 4, 0, 11, 10 };
    const std::vector<int> expected = { 0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    struct Case
    {
        const char *name;
        IntSorter sort;
    };
    const Case cases[] = {
        { "shellSort", [](std::vector<int> &v) { shellSort(v.data(), v.size(), sizeof(int), compareInts); } },
        { "shellSort32", [](std::vector<int> &v) { shellSort32(v.data(), v.size(), compareInts); } },
        { "sortArray", [](std::vector<int> &v) { sortArray(v.data(), v.size(), sizeof(int), compareInts); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each routine gets its own unsorted copy; with a shared vector the later ones would start
        // from sorted input.
        std::vector<int> v = input;
        c.sort(v);
        EXPECT_EQ(v, expected);
    }
}

TEST(Sorting, ShortArraysAreLeftAlone)
{
    shellSort(nullptr, 0, sizeof(int), compareInts);
    shellSort32(nullptr, 0, compareInts);
    int one = 42;
    shellSort(&one, 1, sizeof(int), compareInts);
    shellSort32(&one, 1, compareInts);
    EXPECT_EQ(one, 42);
}

// Counts the gaps of each pass: with sorted input nothing moves, so every comparison pairs the
// element at i - gap with a copy of the element at i, and their values are their positions.
std::vector<int> *observedGaps = nullptr;

// Comparing the values 0 and 50 records a gap of 50. A gap is stored only when it differs from the
// last one, which leaves one entry per pass. Needs observedGaps to be set.
int recordGap(const void *a, const void *b)
{
    const int gap = *static_cast<const int *>(b) - *static_cast<const int *>(a);
    if (observedGaps->empty() || observedGaps->back() != gap)
        observedGaps->push_back(gap);
    return compareInts(a, b);
}

TEST(Sorting, ShellSortGapSequence)
{
    std::vector<int> gaps;
    observedGaps = &gaps;
    std::vector<int> v(100);
    for (int i = 0; i < 100; ++i)
        v[static_cast<std::size_t>(i)] = i;
    shellSort(v.data(), v.size(), sizeof(int), recordGap);
    EXPECT_EQ(gaps, (std::vector<int> { 50, 23, 10, 5, 2, 1 }));

    // Without this the second run would append its gaps to those of the first.
    gaps.clear();
    shellSort32(v.data(), v.size(), recordGap);
    EXPECT_EQ(gaps, (std::vector<int> { 50, 23, 10, 5, 2, 1 }));
    // The vector it points to ends with this test.
    observedGaps = nullptr;
}

TEST(Sorting, LargeRandomArrays)
{
    std::mt19937 generator(7);
    // Only 101 distinct keys exist, so 1000 records must contain duplicates.
    std::uniform_int_distribution<int> keys(-50, 50);
    for (std::size_t count : { 2u, 3u, 17u, 1000u }) {
        SCOPED_TRACE(count);
        std::vector<Record> records(count);
        for (std::size_t i = 0; i < count; ++i)
            records[i] = Record { keys(generator), int(i), double(i) * 0.5 };
        std::vector<Record> sorted = records;
        shellSort(sorted.data(), sorted.size(), sizeof(Record), compareRecords);
        EXPECT_TRUE(std::is_sorted(
            sorted.begin(), sorted.end(), [](const Record &a, const Record &b) { return a.key < b.key; }));
        // Whole records move together: every tag is still present with its own payload.
        std::vector<int> tags;
        for (const Record &r : sorted) {
            EXPECT_EQ(r.payload, double(r.tag) * 0.5);
            EXPECT_EQ(r.key, records[std::size_t(r.tag)].key);
            tags.push_back(r.tag);
        }
        // Once sorted, the tags must read 0, 1, 2 and so on, which shows that no record was lost
        // or duplicated.
        std::sort(tags.begin(), tags.end());
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(tags[i], int(i));

        // Multiples of 0.25 are exact in binary and equal values here are identical, so the order
        // of ties cannot affect the comparison.
        std::vector<float> floats(count);
        for (std::size_t i = 0; i < count; ++i)
            floats[i] = float(keys(generator)) * 0.25f;
        std::vector<float> expected = floats;
        std::sort(expected.begin(), expected.end());
        shellSort32(floats.data(), floats.size(), compareFloats);
        EXPECT_EQ(floats, expected);
    }
}

} // namespace
