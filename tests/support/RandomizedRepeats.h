#pragma once

// How often a randomized test repeats its work (rounds of a kill test, seeds of a simulation) in this
// build. Each repetition takes another random path through the same code. The Release tree runs them
// all: a wrong result shows there as well as anywhere. A sanitized repetition costs three to five times
// as much, and a memory fault shows on the code paths that the first few repetitions already take, so
// the sanitized tree runs the first share of them; the Release tree's run covers the rest.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_TEST_UNDER_SANITIZERS 1
#endif
#endif
#if !defined(LUMORA_TEST_UNDER_SANITIZERS) && defined(__SANITIZE_ADDRESS__)
#define LUMORA_TEST_UNDER_SANITIZERS 1
#endif

namespace lmtest {

inline constexpr bool underSanitizers()
{
#if defined(LUMORA_TEST_UNDER_SANITIZERS)
    return true;
#else
    return false;
#endif
}

// `all` repetitions in the Release tree, `sanitized` (at least one, at most `all`) under the sanitizers.
inline constexpr int randomizedRepeats(int all, int sanitized)
{
    if (!underSanitizers())
        return all;
    return sanitized < 1 ? 1 : sanitized > all ? all : sanitized;
}

} // namespace lmtest
