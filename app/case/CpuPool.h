#pragma once

class QThreadPool;

// The process-wide worker pool "lmCpuPool" for scene serialisation, decoding and thumbnail rendering.
// Made by the first call from any thread; it lives until the program exits.
QThreadPool *cpuPool();

// The pool's maximum thread count for a machine's ideal thread count: never fewer than two threads.
int cpuPoolMaxThreadCount(int idealThreadCount);
