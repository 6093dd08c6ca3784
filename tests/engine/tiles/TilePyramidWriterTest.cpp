#include "TileTestSupport.h"

#include "tiles/TilePyramidWriter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

using LibVellox::TilePyramidWriter;
using namespace TileTest;

namespace {

// Noise in every channel, so that any change in rounding or in the rows a halving reads shows.
QImage noiseImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(width * 7919 + height);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    if (format == QImage::Format_RGB32) {
        // Opaque, as image readers deliver RGB32.
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] |= 0xff000000u;
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }
    return image.convertToFormat(format);
}

QString tileName(uint level, uint column, uint row)
{
    return QStringLiteral("%1_%2_%3.raw").arg(level).arg(column).arg(row);
}

// The pyramid made the plain way, each level halved whole from opaque RGB32 pixels and cut from
// a full-size RGB888 copy: tile name -> pixel rows without padding.
std::map<QString, QByteArray> plainPyramid(const QImage &photo)
{
    std::map<QString, QByteArray> tiles;
    QImage level = photo.convertToFormat(QImage::Format_RGB888);
    for (uint index = 0; !level.isNull(); ++index) {
        const int columns = (level.width() + 511) / 512;
        const int rows = (level.height() + 511) / 512;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const QImage tile = level.copy(
                    x * 512, y * 512, std::min(512, level.width() - x * 512), std::min(512, level.height() - y * 512));
                QByteArray pixels;
                for (int line = 0; line < tile.height(); ++line)
                    pixels.append(reinterpret_cast<const char *>(tile.constScanLine(line)), tile.width() * 3);
                tiles[tileName(index, x, y)] = pixels;
            }
        }
        if (columns == 1 && rows == 1)
            break;
        level = level.convertToFormat(QImage::Format_RGB32)
                    .scaled(level.width() >> 1, level.height() >> 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB888);
    }
    return tiles;
}

// Writes the pyramid into the folder through the tile file writer; returns the writer's result.
bool writePyramidFiles(const QImage &photo, int helperCount, const QString &folder)
{
    return TilePyramidWriter(helperCount)
        .write(photo, [&folder](uint level, uint column, uint row, const QImage &tile) {
            return TilePyramidWriter::writeTileFile(folder + QLatin1Char('/') + tileName(level, column, row), tile);
        });
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TilePyramidWriterTest, ParallelTilesAreByteIdenticalToSequentialOnes)
{
    struct Case
    {
        const char *name;
        int width, height;
        QImage::Format format;
    };
    // Odd and even sizes: even heights are halved in bands, odd ones whole.
    const Case cases[] = {
        { "one pixel over a tile", 1025, 300, QImage::Format_RGB32 },
        { "odd camera size", 4033, 3025, QImage::Format_RGB32 },
        { "even camera size", 4032, 3024, QImage::Format_RGB32 },
        { "alpha channel", 1300, 1100, QImage::Format_ARGB32 },
        { "grey", 1100, 1030, QImage::Format_Grayscale8 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage photo = noiseImage(c.width, c.height, c.format);
        QTemporaryDir sequential;
        QTemporaryDir parallel;
        ASSERT_TRUE(sequential.isValid() && parallel.isValid());
        EXPECT_TRUE(writePyramidFiles(photo, 0, sequential.path()));
        EXPECT_TRUE(writePyramidFiles(photo, 3, parallel.path()));

        const std::map<QString, QByteArray> expected = plainPyramid(photo);
        QStringList expectedNames;
        for (const auto &[name, pixels] : expected)
            expectedNames.append(name);
        expectedNames.sort();
        QStringList names = QDir(sequential.path()).entryList(QDir::Files);
        names.sort();
        EXPECT_EQ(names, expectedNames);
        QStringList parallelNames = QDir(parallel.path()).entryList(QDir::Files);
        parallelNames.sort();
        EXPECT_EQ(parallelNames, names);

        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            const QByteArray bytes = fileBytes(sequential.path() + QLatin1Char('/') + name);
            ASSERT_EQ(fileBytes(parallel.path() + QLatin1Char('/') + name), bytes);

            // The same pixels as the plain way, and padding that is zero rather than leftover memory.
            const TileFile tile = readTileFile(sequential.path() + QLatin1Char('/') + name);
            ASSERT_EQ(tile.size, 8 + qint64(tile.stride()) * tile.height);
            QByteArray pixels;
            bool zeroPadding = true;
            for (int line = 0; line < tile.height; ++line) {
                const QByteArray row = tile.rows.mid(qsizetype(line) * tile.stride(), tile.stride());
                pixels.append(row.left(tile.width * 3));
                zeroPadding = zeroPadding && row.mid(tile.width * 3).count('\0') == tile.stride() - tile.width * 3;
            }
            EXPECT_TRUE(pixels == expected.at(name)) << "pixels differ from the plain pyramid";
            EXPECT_TRUE(zeroPadding);
        }
    }
}

// A sink that holds every caller until `expected` threads are inside at once, and records how many
// ever were and which threads came.
class RendezvousSink
{
public:
    explicit RendezvousSink(int expected)
        : m_expected(expected)
    {
    }

    bool operator()(uint, uint, uint, const QImage &)
    {
        QMutexLocker locker(&m_mutex);
        m_threads.insert(QThread::currentThread());
        ++m_inside;
        m_mostInside = std::max(m_mostInside, m_inside);
        if (!m_met) {
            if (m_inside >= m_expected) {
                m_met = true;
                m_arrived.wakeAll();
            } else {
                QDeadlineTimer deadline(60000);
                while (!m_met && !m_timedOut) {
                    if (!m_arrived.wait(&m_mutex, deadline))
                        m_timedOut = true;
                }
            }
        }
        --m_inside;
        ++m_tiles;
        return true;
    }

    int mostInside() const { return m_mostInside; }
    bool met() const { return m_met; }
    bool timedOut() const { return m_timedOut; }
    int tiles() const { return m_tiles; }
    QSet<QThread *> threads() const { return m_threads; }

private:
    const int m_expected;
    mutable QMutex m_mutex; // guards everything below
    QWaitCondition m_arrived;
    int m_inside = 0;
    int m_mostInside = 0;
    int m_tiles = 0;
    bool m_met = false;
    bool m_timedOut = false;
    QSet<QThread *> m_threads;
};

TEST(TilePyramidWriterTest, OnePhotoKeepsItsHelpersAndTheCallingThreadBusyAndNoMoreThreads)
{
    // Three helpers and the caller meet inside the sink whatever the cores: while the test runs, the global
    // pool has room for the helpers and one thread more, which Qt's image code on the caller hands its
    // parts to and waits for (a pool of one thread per core held them behind the waiting helpers on two or
    // three cores, and nobody met).
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(std::max(poolThreads, 4));
    const auto restorePool = qScopeGuard([pool, poolThreads] { pool->setMaxThreadCount(poolThreads); });
    struct Case
    {
        const char *name;
        TilePyramidWriter writer;
        int threads; // the caller included
    };
    const Case cases[] = {
        { "on the caller alone", TilePyramidWriter(0), 1 },
        { "one helper", TilePyramidWriter(1), 2 },
        { "three helpers", TilePyramidWriter(3), 4 },
        { "more than the most allowed", TilePyramidWriter(64), 4 },
        // As many helpers as this machine's cores call for (HelpersFromTwoCoresOn has the table).
        { "the default", TilePyramidWriter(), TilePyramidWriter::helperCountFor(QThread::idealThreadCount()) + 1 },
    };
    // 3072 x 2048: 24 tiles in the first level, more than any case has threads.
    const QImage photo = noiseImage(3072, 2048, QImage::Format_RGB32);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.writer.helperCount() + 1, c.threads);
        RendezvousSink sink(c.threads);
        EXPECT_TRUE(c.writer.write(photo, std::ref(sink)));
        EXPECT_TRUE(sink.met());
        EXPECT_FALSE(sink.timedOut());
        EXPECT_EQ(sink.mostInside(), c.threads);
        EXPECT_EQ(sink.tiles(), 24 + 6 + 2 + 1);
        if (c.threads == 1) {
            EXPECT_EQ(sink.threads(), QSet<QThread *>({ QThread::currentThread() }));
        }
    }
}

TEST(TilePyramidWriterTest, HelpersFromTwoCoresOn)
{
    struct Case
    {
        int cores;
        int helpers;
    };
    const Case cases[] = { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 6, 2 }, { 8, 3 }, { 16, 3 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cores);
        EXPECT_EQ(TilePyramidWriter::helperCountFor(c.cores), c.helpers);
    }
}

TEST(TilePyramidWriterTest, ReportsATileThatCouldNotBeStoredAndStoresTheRest)
{
    struct Case
    {
        const char *name;
        bool throws;
    };
    const Case cases[] = { { "sink refuses", false }, { "sink throws", true } };
    const QImage photo = noiseImage(1100, 600, QImage::Format_RGB32); // 3 x 2 tiles, 2 x 1, 1 x 1
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMutex mutex;
        QStringList stored;
        const bool result = TilePyramidWriter(2).write(photo, [&](uint level, uint column, uint row, const QImage &) {
            if (level == 0 && column == 1 && row == 1) {
                if (c.throws)
                    throw std::runtime_error("disk gone");
                return false;
            }
            QMutexLocker locker(&mutex);
            stored.append(tileName(level, column, row));
            return true;
        });
        EXPECT_FALSE(result);
        stored.sort();
        EXPECT_EQ(stored,
            QStringList({ "0_0_0.raw", "0_0_1.raw", "0_1_0.raw", "0_2_0.raw", "0_2_1.raw", "1_0_0.raw", "1_1_0.raw",
                "2_0_0.raw" }));
    }
}

TEST(TilePyramidWriterTest, NullPhotoWritesNothing)
{
    int calls = 0;
    EXPECT_FALSE(TilePyramidWriter(2).write(QImage(), [&calls](uint, uint, uint, const QImage &) {
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 0);
}

} // namespace
