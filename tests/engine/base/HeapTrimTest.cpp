#include "EventLoopWait.h"
#include "SanitizerLeakCheck.h"

#include "base/HeapTrim.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// Resident memory of this process in MiB.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

class HeapTrimTest : public ::testing::Test
{
protected:
    void SetUp() override { setHeapTrimDelay(50); }
    void TearDown() override { setHeapTrimDelay(1000); }
};

} // namespace

// Requests of one burst, from the GUI thread and from workers, make one trim, which gives the blocks freed
// in the heap back: 64 MiB of small blocks behind one still in use, which the heap cannot shrink past.
TEST_F(HeapTrimTest, ABurstOfRequestsGivesTheFreedHeapBackOnce)
{
    constexpr int blocks = 1024;
    constexpr std::size_t blockBytes = 64 * 1024;
    std::vector<char *> held;
    for (int i = 0; i < blocks; ++i) {
        auto *block = static_cast<char *>(std::malloc(blockBytes));
        ASSERT_NE(block, nullptr);
        for (std::size_t at = 0; at < blockBytes; at += 4096)
            block[at] = char(i);
        held.push_back(block);
    }
    char *last = static_cast<char *>(std::malloc(blockBytes));
    for (char *block : held)
        std::free(block);
    [[maybe_unused]] const double beforeTrim = residentMiB();
    const std::uint64_t trims = heapTrimCount();

    requestHeapTrim();
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back(QThread::create([] { requestHeapTrim(); }));
        workers.back()->start();
    }
    for (const std::unique_ptr<QThread> &worker : workers)
        worker->wait();
    requestHeapTrim();

    EXPECT_TRUE(lmtest::waitFor([&] { return heapTrimCount() > trims; }, 10000));
    EXPECT_EQ(heapTrimCount(), trims + 1);
#if !defined(LUMORA_TEST_LEAK_CHECK)
    // The sanitizer's own allocator keeps its memory whatever glibc is asked.
    EXPECT_LT(residentMiB(), beforeTrim - 32.0) << "before the trim " << beforeTrim << " MiB";
#endif
    std::free(last);
}
