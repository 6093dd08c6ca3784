/*
 * Sorts arrays in place, either through qsort or by Shell sort. The Shell sorts run insertion
 * sorts over elements a gap apart and shrink the gap with nextGap() until it reaches 0. Elements
 * are moved as raw bytes or 32-bit words, so their types must be trivially copyable.
 */
#include "math/Sorting.h"

#include "math/ScalarMath.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Each gap is the previous one times 5/11, rounded; the last pass has gap 1.
std::size_t nextGap(std::size_t gap)
{
    // A gap of 2 gives 0.91 and so 1, while 1 gives 0.45 and so 0, which ends the loop; the gap 1
    // pass is therefore never skipped. For 100 elements the gaps are 50, 23, 10, 5, 2, 1.
    return static_cast<std::size_t>(roundHalfAway(static_cast<float>(gap) * 0.45454547f));
}

} // namespace

void sortArray(void *items, std::size_t count, std::size_t elementSize, SortCompareFunction compare)
{
    std::qsort(items, count, elementSize, compare);
}

void shellSort(void *items, std::size_t count, std::size_t elementSize, SortCompareFunction compare)
{
    if (count < 2)
        return;
    auto *bytes = static_cast<unsigned char *>(items);
    const auto element = [bytes, elementSize](std::size_t i) { return bytes + i * elementSize; };
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[elementSize]);
    for (std::size_t gap = count / 2; gap > 0; gap = nextGap(gap)) {
        for (std::size_t i = gap; i < count; ++i) {
            // The element is held aside because the shifts below overwrite its slot.
            std::memcpy(buffer.get(), element(i), elementSize);
            std::size_t j = i;
            // Testing j >= gap first keeps the unsigned j - gap from wrapping below zero.
            while (j >= gap && compare(element(j - gap), buffer.get()) > 0) {
                std::memcpy(element(j), element(j - gap), elementSize);
                j -= gap;
            }
            std::memcpy(element(j), buffer.get(), elementSize);
        }
    }
}

void shellSort32(void *items, std::size_t count, SortCompareFunction compare)
{
    if (count < 2)
        return;
    auto *words = static_cast<std::uint32_t *>(items);
    for (std::size_t gap = count / 2; gap > 0; gap = nextGap(gap)) {
        for (std::size_t i = gap; i < count; ++i) {
            const std::uint32_t held = words[i];
            std::size_t j = i;
            // The second pointer refers to a local copy, so compare must judge values, not array
            // positions.
            while (j >= gap && compare(&words[j - gap], &held) > 0) {
                words[j] = words[j - gap];
                j -= gap;
            }
            words[j] = held;
        }
    }
}
