/*
 * Hands out one static atomic by reference, so all threads share the same flag.
 */
#include "platform/LMShutdownState.h"

std::atomic<bool> &LMShutdownState::flag()
{
    static std::atomic<bool> shuttingDown { false };
    return shuttingDown;
}
