#pragma once

// Sorting of plain arrays through a C comparison function, which receives two element pointers and
// returns a positive number when the first belongs after the second.

#include <cstddef>

using SortCompareFunction = int (*)(const void *, const void *);

// The standard library's qsort.
void sortArray(void *items, std::size_t count, std::size_t elementSize, SortCompareFunction compare);

// Shell sort with gaps count/2, then repeatedly the previous gap times 5/11 rounded; equal elements
// are never moved past each other within a pass, but the sort as a whole is not stable.
void shellSort(void *items, std::size_t count, std::size_t elementSize, SortCompareFunction compare);
// The same for 32-bit elements.
void shellSort32(void *items, std::size_t count, SortCompareFunction compare);
