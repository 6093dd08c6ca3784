/*
 * Gives tile tests known photo content, a reader for the tile files and a private cache to work
 * in. The fixture saves the library's two global paths, points them at a temporary folder and puts
 * the old ones back afterwards. Photos written by width and height carry the pattern, so a tile's
 * pixel can be compared with patternColor at its place in the photo. The snapshot scope and the
 * log capture change process-wide state too, so tests using them cannot run side by side in one
 * process.
 */
#pragma once

#include "scene/EngineValues.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace TileTest {

// Photo content that tells where a pixel came from: red and green carry x and y (mod 256), blue the
// 256-pixel block. Lossless formats keep it exactly.
inline QRgb patternColor(int x, int y)
{
    // For x = 812, y = 599 this gives red 44, green 87 and blue 3 * 16 + 2 = 50. Colours are
    // unique up to 4096 pixels a side; beyond that the block numbers in blue overlap.
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) * 16 + (y >> 8)) & 0xff);
}

inline QImage patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Whole pixels can be stored because RGB32 keeps each one as a 32-bit value with alpha
        // 255, which is what qRgb returns.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = patternColor(x, y);
    }
    return image;
}

struct TileFile
{
    int width = -1;
    int height = -1;
    qint64 size = 0;
    QByteArray rows; // padded pixel rows after the header

    // Rounds the three-byte pixels up to a multiple of four: 301 pixels are 903 bytes, stored as
    // 904, while 512 pixels are 1536 and need no padding.
    int stride() const { return (width * 3 + 3) & ~3; }
    QRgb pixel(int x, int y) const
    {
        // Nothing is range-checked: x and y must lie inside the tile, and rows must hold that many
        // full strides.
        const auto *p = reinterpret_cast<const uchar *>(rows.constData()) + y * stride() + x * 3;
        return qRgb(p[0], p[1], p[2]);
    }
};

// Reports failure through the result: a file that can't be opened leaves size 0 and both sides -1,
// one shorter than the 8-byte header has its real size but still -1. The rows are not checked
// against the height.
inline TileFile readTileFile(const QString &path)
{
    TileFile tile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tile;
    const QByteArray all = file.readAll();
    tile.size = all.size();
    if (all.size() < 8)
        return tile;
    tile.width = qFromBigEndian<qint32>(all.constData());
    tile.height = qFromBigEndian<qint32>(all.constData() + 4);
    tile.rows = all.mid(8);
    return tile;
}

// Raises the snapshot flag for one scope.
class SnapshotScope
{
public:
    // The destructor sets false instead of restoring an earlier value, so scopes must not be
    // nested: the inner one would end the outer one too.
    SnapshotScope() { LibVellox::snapshotRendering = true; }
    ~SnapshotScope() { LibVellox::snapshotRendering = false; }
    SnapshotScope(const SnapshotScope &) = delete;
    SnapshotScope &operator=(const SnapshotScope &) = delete;
};

// Collects log lines (from any thread) while it exists.
class LogCapture
{
public:
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vellox.debug=true"));
        // Held until the handler is installed, so a message arriving from another thread waits and
        // then finds the capture set.
        QMutexLocker locker(&mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        // The old handler goes back first. A thread already inside ours then either appends before
        // the lock is taken here or finds no current capture, so it can't write to a destroyed
        // list.
        qInstallMessageHandler(m_previous);
        QMutexLocker locker(&mutex());
        current() = nullptr;
    }

    QStringList lines() const
    {
        // Returns a copy, so callers can walk it while other threads go on logging.
        QMutexLocker locker(&mutex());
        return m_lines;
    }
    int count(const QString &line) const { return int(lines().count(line)); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker locker(&mutex());
        m_lines.clear();
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static LogCapture *&current()
    {
        // Qt's message handler is a plain function without user data, so the capture is reached
        // through this single pointer; only one capture can exist at a time.
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker locker(&mutex());
        if (current())
            current()->m_lines.append(message);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// Every test gets its own cache and photo folders under a temporary folder; the user's real cache is
// never touched.
class TileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_savedCache = LibVellox::cachePath();
        m_savedBase = LibVellox::relativePathBase();
        LibVellox::setRelativePathBase(m_temp.path());
        LibVellox::setCachePath(cacheRoot());
        ASSERT_TRUE(QDir().mkpath(photoFolder()));
    }
    void TearDown() override
    {
        LibVellox::setCachePath(m_savedCache);
        LibVellox::setRelativePathBase(m_savedBase);
    }

    QString cacheRoot() const { return m_temp.path() + QStringLiteral("/cache"); }
    QString photoFolder() const { return m_temp.path() + QStringLiteral("/photos"); }

    QString writePhoto(const QString &name, const QImage &image, const char *format = nullptr)
    {
        const QString path = photoFolder() + QLatin1Char('/') + name;
        // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_TRUE(image.save(path, format)) << path.toStdString();
        return path;
    }
    QString writePhoto(const QString &name, int width, int height, const char *format = "PNG")
    {
        return writePhoto(name, patternImage(width, height), format);
    }

    static void waitForGeneration(const std::shared_ptr<LibVellox::TextureCacheCoordinator> &coordinator)
    {
        coordinator->generation().waitForFinished();
        ASSERT_TRUE(coordinator->isGenerationFinished());
    }

    static QStringList folderFiles(const QString &folder)
    {
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }
    static QStringList tileFiles(const QString &folder)
    {
        QStringList files = QDir(folder).entryList({ QStringLiteral("*_*_*.raw") }, QDir::Files);
        files.sort();
        return files;
    }

    // Sets a file's or folder's modification time (seconds since the epoch).
    static void setModified(const QString &path, qint64 seconds)
    {
        struct timespec times[2];
        // Entry 0 is the access time and entry 1 the modification time; both get the same whole
        // second.
        times[0].tv_sec = times[1].tv_sec = seconds;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    QTemporaryDir m_temp;

private:
    QString m_savedCache;
    QString m_savedBase;
};

} // namespace TileTest
