#include "TileTestSupport.h"

#include "tiles/TextureCacheCoordinator.h"
#include "tiles/TileGenerationQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using LibVellox::TextureCacheCoordinator;
using LibVellox::TileGenerationQueue;
using namespace TileTest;

namespace {

using CoordinatorPtr = std::shared_ptr<TextureCacheCoordinator>;

// The quiet period runs on a clock the test moves. Every test starts and ends with nothing held back.
class TileGenerationQueueTest : public TileCacheTest
{
protected:
    void SetUp() override
    {
        TileCacheTest::SetUp();
        now = 1000;
        queue().setClock(&clock);
        queue().setQuietPeriod(quietPeriodMs);
        ASSERT_FALSE(queue().isHolding());
    }
    void TearDown() override
    {
        advance(quietPeriodMs);
        queue().reviewHold();
        EXPECT_FALSE(queue().isHolding());
        queue().setClock(nullptr);
        queue().setQuietPeriod(TileGenerationQueue::defaultQuietPeriodMs);
        TileCacheTest::TearDown();
    }

    static TileGenerationQueue &queue() { return TileGenerationQueue::instance(); }
    static qint64 clock() { return now; }
    static void advance(qint64 milliseconds) { now += milliseconds; }

    CoordinatorPtr photo(const QString &name)
    {
        return TextureCacheCoordinator::CacheCoordinator(writePhoto(name, 1100, 700));
    }

    static constexpr int quietPeriodMs = 500;
    static qint64 now;
};

qint64 TileGenerationQueueTest::now = 0;

TEST_F(TileGenerationQueueTest, WithNothingShownFirstEveryPhotoIsTiledAtOnce)
{
    const CoordinatorPtr first = photo("a.png");
    const CoordinatorPtr second = photo("b.png");
    EXPECT_FALSE(queue().isHolding());
    waitForGeneration(first);
    waitForGeneration(second);
    bool ran = false;
    QObject context;
    queue().whenShownFirstReady(&context, [&ran] { ran = true; });
    EXPECT_TRUE(ran) << "deferred work runs at once";
}

// The photo shown first is tiled at once; the others, and the work put behind it, wait until it is tiled
// and no view has reported it loading for the quiet period.
TEST_F(TileGenerationQueueTest, OtherPhotosAndDeferredWorkFollowThePhotoShownFirst)
{
    const QString shownPath = writePhoto("shown.png", 1100, 700);
    queue().showFirst(shownPath);
    const CoordinatorPtr other = photo("other.png");
    const CoordinatorPtr shown = TextureCacheCoordinator::CacheCoordinator(shownPath);
    bool ran = false;
    QObject context;
    queue().whenShownFirstReady(&context, [&ran] { ran = true; });

    waitForGeneration(shown);
    EXPECT_FALSE(other->isGenerationFinished()) << "waits behind the photo shown first";
    // A view loading the shown photo's tiles keeps the others waiting, report after report.
    for (int i = 0; i < 4; ++i) {
        advance(quietPeriodMs - 100);
        queue().shown(shown.get(), true);
        queue().reviewHold();
        EXPECT_TRUE(queue().isHolding()) << "report " << i;
    }
    // Once loaded, it reports so: the quiet period runs from the last report of loading.
    queue().shown(shown.get(), false);
    advance(quietPeriodMs - 1);
    queue().reviewHold();
    EXPECT_TRUE(queue().isHolding());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(other->isGenerationFinished());

    advance(1);
    queue().reviewHold();
    EXPECT_FALSE(queue().isHolding());
    EXPECT_TRUE(ran);
    waitForGeneration(other);
    EXPECT_FALSE(other->hasGenerationFailed());
}

TEST_F(TileGenerationQueueTest, AWaitingPhotoStartsOnceDrawnOrNeededOrGone)
{
    struct Case
    {
        const char *name;
        bool drawn;
        bool regenerated;
        bool released;
    };
    const Case cases[] = {
        { "a view draws it", true, false, false },
        { "its tiles are cut again", false, true, false },
        { "its last owner lets go", false, false, true },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        queue().showFirst(writePhoto(QStringLiteral("shown%1.png").arg(index), 900, 600));
        CoordinatorPtr waiting = photo(QStringLiteral("waiting%1.png").arg(index++));
        EXPECT_FALSE(waiting->isGenerationFinished());
        if (c.drawn)
            queue().shown(waiting.get(), true);
        if (c.regenerated)
            waiting->regenerateTiles();
        if (c.released) {
            // Withdrawn: the destructor does not wait for a generation that never started.
            waiting.reset();
        } else {
            waitForGeneration(waiting);
            EXPECT_FALSE(waiting->hasGenerationFailed());
            EXPECT_TRUE(queue().isHolding()) << "the others still wait for the photo shown first";
        }
        // Nothing ever shows the photo shown first: the wait ends after the quiet period all the same.
        advance(quietPeriodMs);
        queue().reviewHold();
        EXPECT_FALSE(queue().isHolding());
    }
}

TEST_F(TileGenerationQueueTest, DeferredWorkOfAContextThatIsGoneDoesNotRun)
{
    queue().showFirst(writePhoto("shown.png", 900, 600));
    bool ran = false;
    auto context = std::make_unique<QObject>();
    queue().whenShownFirstReady(context.get(), [&ran] { ran = true; });
    context.reset();
    advance(quietPeriodMs);
    queue().reviewHold();
    EXPECT_FALSE(queue().isHolding());
    EXPECT_FALSE(ran);
}

} // namespace
