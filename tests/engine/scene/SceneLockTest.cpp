/*
 * Checks the guard that holds a scene's mutex for as long as it lives and hands out the scene. It
 * can be built from a scene handle or a weak pointer, and gives a null scene if there is none.
 * Because the mutex can be taken repeatedly by one thread, the tests ask a second thread whether
 * it is really held.
 */
#include "scene/SceneLock.h"
#include "scene/Scene.h"
#include "scene/SynchronizingScene.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace LibVellox;

namespace {

// Whether another thread can take the scene's mutex right now.
bool lockableFromAnotherThread(Scene &scene)
{
    std::atomic<bool> locked { false };
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // On the guard's own thread this would succeed even while locked. The attempt does not
        // wait, and a success is undone on the same thread.
        locked = scene.mutex().tryLock();
        if (locked)
            scene.mutex().unlock();
    }));
    thread->start();
    thread->wait();
    return locked;
}

} // namespace

TEST(SceneLockTest, EmptyHandleGivesAnEmptyGuard)
{
    // The braces matter: with parentheses this would declare a function.
    SceneLock lock { SynchronizingScene() };
    EXPECT_EQ(lock.scene(), nullptr);
}

TEST(SceneLockTest, GuardHandsOutTheSceneAndNestsOnOneThread)
{
    auto scene = std::make_shared<Scene>();
    SynchronizingScene handle(scene);
    {
        SceneLock outer(handle);
        EXPECT_EQ(outer.scene(), scene);
        {
            SceneLock inner { std::weak_ptr<Scene>(scene) };
            EXPECT_EQ(inner.scene(), scene);
            EXPECT_FALSE(lockableFromAnotherThread(*scene));
        }
        // The inner guard gave back just its own level of the lock.
        EXPECT_FALSE(lockableFromAnotherThread(*scene)) << "the outer guard still holds it";
    }
    EXPECT_TRUE(lockableFromAnotherThread(*scene));
}

TEST(SceneLockTest, WorkerWaitsUntilTheGuiThreadsGuardEnds)
{
    auto scene = std::make_shared<Scene>();
    SynchronizingScene handle(scene);
    QSemaphore workerStarted;
    std::atomic<bool> released { false };
    std::atomic<bool> workerSawRelease { false };
    std::atomic<bool> workerGotScene { false };

    auto guard = std::make_unique<SceneLock>(handle);
    std::unique_ptr<QThread> worker(QThread::create([&] {
        workerStarted.release();
        SceneLock lock(handle);
        workerSawRelease = released.load();
        workerGotScene = lock.scene() == scene;
    }));
    worker->start();
    // Proves the worker is running, not that it has reached the lock yet.
    workerStarted.acquire();
    EXPECT_FALSE(workerGotScene.load());
    // Set before the guard ends, so a worker that had to wait is bound to read true.
    released = true;
    guard.reset();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(60000)));
    EXPECT_TRUE(workerSawRelease.load()) << "the worker took the lock while the GUI thread held it";
    EXPECT_TRUE(workerGotScene.load());
    EXPECT_TRUE(lockableFromAnotherThread(*scene));
}

TEST(SceneLockTest, GuardOnAGoneSceneIsEmpty)
{
    std::weak_ptr<Scene> weak;
    {
        auto scene = std::make_shared<Scene>();
        weak = scene;
    }
    SceneLock lock(weak);
    EXPECT_EQ(lock.scene(), nullptr);
}

TEST(SceneLockTest, SceneReleasedWhileGuardedUnlocksNothing)
{
    auto scene = std::make_shared<Scene>();
    auto lock = std::make_unique<SceneLock>(std::weak_ptr<Scene>(scene));
    // The guard does not keep the scene alive. Its end has to cope with a mutex that is gone.
    scene.reset();
    EXPECT_EQ(lock->scene(), nullptr);
    EXPECT_NO_FATAL_FAILURE(lock.reset());
}
