#pragma once

#include <cstdint>

// A fixed-capacity, process-wide list of the live instances of T, which T inherits.
//
// Registration and removal take constant time and keep no order: removing an object moves the
// last listed object into its slot. An object made while the list is full stays unlisted
// (index == N) and otherwise works as usual. The list is not locked: all objects of one
// registry are created and destroyed on one thread.
//
// The slots hold each object's ManagedArray part. An object registers in this base's constructor
// and unregisters in its destructor, when the T around it does not exist yet or any more, so the
// list never names T there; object() gives the T of a listed, fully built object.
template<class T, std::uint32_t N> class ManagedArray
{
public:
    static inline ManagedArray *array[N] = {};
    static inline std::uint32_t numElements = 0;

    // The object listed in a slot below numElements.
    static T *object(std::uint32_t slot) { return static_cast<T *>(array[slot]); }

    // The object's slot in array, or N when it is not listed.
    std::uint32_t index = N;

    virtual ~ManagedArray() { unregisterSelf(); }

protected:
    ManagedArray() { registerSelf(); }

    // A copy is a new live object: it takes its own slot rather than sharing the source's.
    ManagedArray(const ManagedArray &) { registerSelf(); }
    ManagedArray &operator=(const ManagedArray &) { return *this; }

private:
    void registerSelf()
    {
        const std::uint32_t n = numElements;
        if (n < N) {
            array[n] = this;
            numElements = n + 1;
            index = n;
        } else {
            index = N;
        }
    }

    void unregisterSelf()
    {
        if (index >= N || array[index] != this)
            return;
        const std::uint32_t last = --numElements;
        if (last != 0) {
            // The vacated last slot keeps its stale pointer; it lies beyond the count.
            array[index] = array[last];
            array[index]->index = index;
        }
        index = N;
    }
};
