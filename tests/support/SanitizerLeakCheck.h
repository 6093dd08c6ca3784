#pragma once

// The leak check of a sanitized test process, made once main() has torn down what the tests used (the
// application object included) and before the process exits; the check at exit is then skipped.
//
// At exit, Qt's static teardown ends threads of its own (the D-Bus manager thread that the network
// information starts) and deletes the thread-specific key through which an ending Qt thread frees its
// thread data. A thread that ends after that deletion leaves its data behind unreferenced, and the check
// at exit, which runs after the teardown, reported it now and then as a leak inside QtCore (152 bytes, a
// thread's data made by QThread's constructor). Made here, the check finds every Qt thread still running,
// its data reachable, or ended with its data freed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_TEST_LEAK_CHECK 1
#endif
#endif
#if !defined(LUMORA_TEST_LEAK_CHECK) && defined(__SANITIZE_ADDRESS__)
#define LUMORA_TEST_LEAK_CHECK 1
#endif

#if defined(LUMORA_TEST_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

// Ends the process with LeakSanitizer's report when anything leaked; without the sanitizer it does nothing.
inline void checkLeaksBeforeExit()
{
#if defined(LUMORA_TEST_LEAK_CHECK)
    __lsan_do_leak_check();
#endif
}

} // namespace testsupport
