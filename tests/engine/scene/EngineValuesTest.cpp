/*
 * Checks the process-wide values of the engine: each path or case id is empty until set and reads
 * back what was set, and a reader on another thread gets a complete string while the value keeps
 * changing.
 */
#include "scene/EngineValues.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace LibVellox;

TEST(EngineValuesTest, EmptyUntilSetThenReadBack)
{
    struct Case
    {
        const char *name;
        std::function<QString()> get;
        std::function<void(const QString &)> set;
    };
    const Case cases[] = {
        { "data folder", dataPath, setDataPath },
        { "cache folder", cachePath, setCachePath },
        { "active case", activeCaseId, setActiveCaseId },
        { "new case", newCaseId, setNewCaseId },
        { "relative path base", relativePathBase, setRelativePathBase },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Holds only if no earlier test left a value behind, which is why each case also ends by
        // clearing its own.
        EXPECT_TRUE(c.get().isEmpty());
        c.set("/tmp/value");
        EXPECT_EQ(c.get(), "/tmp/value");
        c.set(QString());
        EXPECT_TRUE(c.get().isEmpty());
    }
    EXPECT_TRUE(resourcesPath().empty());
    setResourcesPath("/opt/Resources");
    EXPECT_EQ(resourcesPath(), "/opt/Resources");
    EXPECT_EQ(qmlEngine(), nullptr);
}

TEST(EngineValuesTest, ReadersOnAnotherThreadSeeWholeValues)
{
    // The two values differ in length and in letter, so a mix of both equals neither.
    const QString first = QString(200, QChar('a'));
    const QString second = QString(300, QChar('b'));
    // Set before the reader starts, as an empty first read would count as torn.
    setCachePath(first);
    std::atomic<bool> torn { false };
    std::unique_ptr<QThread> reader(QThread::create([&] {
        for (int i = 0; i < 20000; ++i) {
            const QString value = cachePath();
            if (value != first && value != second)
                torn = true;
        }
    }));
    reader->start();
    for (int i = 0; i < 20000; ++i)
        setCachePath(i % 2 ? first : second);
    reader->wait();
    EXPECT_FALSE(torn.load());
}
