#include "tiles/TilePyramidWriter.h"

#include "base/VelloxLogging.h"

#include <QFile>
#include <QFuture>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QRect>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace LibVellox {

namespace {

// Tiles are copies of patient photos: nobody but the user may read them.
constexpr QFile::Permissions tileFilePermissions = QFile::ReadOwner | QFile::WriteOwner;

constexpr int maxHelperCount = 3;
// Rows of the next level that one halving job makes: small enough that the jobs spread over every
// thread and their scratch images stay small.
constexpr int halvingBandRows = 128;

int tileStride(int width)
{
    return (width * 3 + 3) & ~3;
}

int tileCount(int pixels)
{
    return (pixels + TilePyramidWriter::tileSize - 1) / TilePyramidWriter::tileSize;
}

struct PyramidShape
{
    int levels = 0;
    int tiles = 0;
};

PyramidShape pyramidShape(int width, int height)
{
    PyramidShape shape;
    while (width > 0 && height > 0) {
        ++shape.levels;
        shape.tiles += tileCount(width) * tileCount(height);
        if (width <= TilePyramidWriter::tileSize && height <= TilePyramidWriter::tileSize)
            break;
        width >>= 1;
        height >>= 1;
    }
    return shape;
}

// Levels are cut from RGB32 (what the JPEG reader gives for colour photos) or RGB888 rows. Any other
// format becomes RGB888 first, as the tiles have always been made: an alpha channel is dropped and 16-bit
// channels are narrowed, and the halvings then see the same pixels as the tiles.
QImage asCuttableLevel(QImage image)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_RGB888)
        image.convertTo(QImage::Format_RGB888);
    return image;
}

// Every halving is Qt's smooth downscale of opaque RGB32 pixels, which averages areas. (Qt halves RGB888
// images of even sizes with bilinear painting instead, which rounds differently.)
QImage halved(const QImage &level)
{
    const QImage source = level.format() == QImage::Format_RGB32 ? level : level.convertToFormat(QImage::Format_RGB32);
    return source.scaled(level.width() >> 1, level.height() >> 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What one thread keeps between jobs.
struct Scratch
{
    QImage tileBuffer; // RGB888 rows of one tile, allocated at the first tile
};

// A unit of work; false when it failed.
using Job = std::function<bool(Scratch &)>;

// The jobs of one pyramid, shared by the calling thread and its helpers. Urgent jobs (the halving that
// the next level waits for) go before the tiles.
//
// A helper runs jobs while there are any and then leaves: a pool thread never idles here. Qt's image
// code called outside the pool (a generation that a waiting thread ran itself) spreads its work over the
// pool and waits for it, which a pool full of idle helpers would never run.
class JobQueue
{
public:
    explicit JobQueue(int helperLimit)
        : m_helperLimit(helperLimit)
    {
    }

    // Queues the jobs and returns how many new helpers the caller must start for them.
    int add(std::vector<Job> &&jobs, bool urgent)
    {
        QMutexLocker locker(&m_mutex);
        if (urgent) {
            for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
                m_jobs.push_front({ std::move(*job), true });
                ++m_urgentLeft;
            }
        } else {
            for (Job &job : jobs)
                m_jobs.push_back({ std::move(job), false });
        }
        const int newHelpers = std::max(0, std::min(m_helperLimit - m_helpers, int(m_jobs.size())));
        m_helpers += newHelpers;
        return newHelpers;
    }

    // A helper's work: the queued jobs, then it leaves.
    void help(Scratch &scratch)
    {
        QMutexLocker locker(&m_mutex);
        while (!m_jobs.empty())
            runFront(locker, scratch);
        --m_helpers;
    }

    // The caller's work at the end: every job still queued.
    void drain(Scratch &scratch)
    {
        QMutexLocker locker(&m_mutex);
        while (!m_jobs.empty())
            runFront(locker, scratch);
    }

    // Runs jobs until every urgent job has finished, on this thread or another.
    void serveUrgent(Scratch &scratch)
    {
        QMutexLocker locker(&m_mutex);
        while (m_urgentLeft > 0) {
            if (!m_jobs.empty())
                runFront(locker, scratch);
            else
                m_urgentDone.wait(&m_mutex);
        }
    }

    bool allSucceeded() const
    {
        QMutexLocker locker(&m_mutex);
        return m_allSucceeded;
    }

private:
    struct Entry
    {
        Job job;
        bool urgent = false;
    };

    void runFront(QMutexLocker<QMutex> &locker, Scratch &scratch)
    {
        Entry entry = std::move(m_jobs.front());
        m_jobs.pop_front();
        locker.unlock();
        bool succeeded = false;
        try {
            succeeded = entry.job(scratch);
        } catch (...) {
            // Nothing may leave a job: the other threads still work on this queue.
            succeeded = false;
        }
        const bool urgent = entry.urgent;
        entry = Entry(); // lets go of the level before taking the lock again
        locker.relock();
        m_allSucceeded = m_allSucceeded && succeeded;
        if (urgent && --m_urgentLeft == 0)
            m_urgentDone.wakeAll();
    }

    const int m_helperLimit;
    mutable QMutex m_mutex; // guards everything below
    QWaitCondition m_urgentDone;
    std::deque<Entry> m_jobs;
    int m_helpers = 0; // helpers started and not yet left
    int m_urgentLeft = 0; // urgent jobs queued or running
    bool m_allSucceeded = true;
};

// Copies the tile's pixels into the scratch buffer as RGB888 rows with zeroed padding and returns an
// image over it. Every thread converts into a buffer of its own, so no tile allocates.
QImage cutTile(const QImage &level, const QRect &rect, Scratch &scratch)
{
    if (scratch.tileBuffer.isNull())
        scratch.tileBuffer = QImage(TilePyramidWriter::tileSize, TilePyramidWriter::tileSize, QImage::Format_RGB888);
    if (scratch.tileBuffer.isNull())
        return {};
    uchar *buffer = scratch.tileBuffer.bits();
    const int stride = tileStride(rect.width());
    const int rowBytes = rect.width() * 3;
    const bool fromRgb32 = level.format() == QImage::Format_RGB32;
    for (int y = 0; y < rect.height(); ++y) {
        uchar *out = buffer + qsizetype(y) * stride;
        const uchar *line = level.constScanLine(rect.y() + y);
        if (fromRgb32) {
            const auto *in = reinterpret_cast<const QRgb *>(line) + rect.x();
            for (int x = 0; x < rect.width(); ++x) {
                out[3 * x] = uchar(qRed(in[x]));
                out[3 * x + 1] = uchar(qGreen(in[x]));
                out[3 * x + 2] = uchar(qBlue(in[x]));
            }
        } else {
            std::memcpy(out, line + qsizetype(rect.x()) * 3, size_t(rowBytes));
        }
        std::memset(out + rowBytes, 0, size_t(stride - rowBytes));
    }
    return QImage(static_cast<const uchar *>(buffer), rect.width(), rect.height(), stride, QImage::Format_RGB888);
}

std::vector<Job> tileJobs(const QImage &level, uint levelIndex, const TilePyramidWriter::TileSink &sink)
{
    const int columns = tileCount(level.width());
    const int rows = tileCount(level.height());
    std::vector<Job> jobs;
    jobs.reserve(size_t(columns) * size_t(rows));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const int left = x * TilePyramidWriter::tileSize;
            const int top = y * TilePyramidWriter::tileSize;
            const QRect rect(left, top, std::min(TilePyramidWriter::tileSize, level.width() - left),
                std::min(TilePyramidWriter::tileSize, level.height() - top));
            // The job holds the level: it is freed with its last tile.
            jobs.push_back([level, levelIndex, rect, x, y, &sink](Scratch &scratch) {
                const QImage tile = cutTile(level, rect, scratch);
                return !tile.isNull() && sink(levelIndex, uint(x), uint(y), tile);
            });
        }
    }
    return jobs;
}

// Halves the level using every thread of the pyramid. Qt's smooth downscale weighs the source rows of
// each output row on its own; at exactly two source rows per output row (an even height) the weights are
// the same for every row, so halving source rows 2a .. 2b - 1 gives exactly rows a .. b - 1 of the whole
// halving. Odd heights are halved whole.
QImage halvedInBands(
    const QImage &level, JobQueue &queue, Scratch &scratch, const std::function<void(int)> &startHelpers)
{
    const int width = level.width();
    const int height = level.height();
    if (height % 2 != 0)
        return halved(level);

    QImage next(width >> 1, height >> 1, QImage::Format_RGB32);
    if (next.isNull())
        return {};
    uchar *const nextBits = next.bits();
    const qsizetype nextStride = next.bytesPerLine();
    const size_t nextRowBytes = size_t(next.width()) * 4;

    std::atomic<bool> bandFailed { false };
    std::vector<Job> bands;
    for (int first = 0; first < next.height(); first += halvingBandRows) {
        const int rows = std::min(halvingBandRows, next.height() - first);
        bands.push_back([&level, &bandFailed, first, rows, nextBits, nextStride, nextRowBytes](Scratch &) {
            const QImage source(
                level.constScanLine(2 * first), level.width(), 2 * rows, level.bytesPerLine(), level.format());
            const QImage band = halved(source);
            if (band.isNull() || band.format() != QImage::Format_RGB32) {
                bandFailed = true;
                return false;
            }
            for (int y = 0; y < rows; ++y)
                std::memcpy(nextBits + (first + y) * nextStride, band.constScanLine(y), nextRowBytes);
            return true;
        });
    }
    int newHelpers = 0;
    try {
        newHelpers = queue.add(std::move(bands), true);
    } catch (...) {
        queue.serveUrgent(scratch); // the bands queued so far write into this frame's image
        throw;
    }
    startHelpers(newHelpers);
    queue.serveUrgent(scratch);
    // A failed band leaves rows unset: the pyramid must not go on from such a level.
    if (bandFailed)
        return {};
    return next;
}

} // namespace

TilePyramidWriter::TilePyramidWriter(int helperCount)
    : m_helperCount(std::clamp(helperCount, 0, maxHelperCount))
{
}

int TilePyramidWriter::defaultHelperCount()
{
    return helperCountFor(QThread::idealThreadCount());
}

int TilePyramidWriter::helperCountFor(int cores)
{
    // A second core would otherwise idle while the caller cuts the tiles alone.
    const int least = cores >= 2 ? 1 : 0;
    return std::clamp(cores / 2 - 1, least, maxHelperCount);
}

bool TilePyramidWriter::write(QImage photo, const TileSink &sink) const
{
    QImage level = asCuttableLevel(std::move(photo));
    if (level.isNull())
        return false;

    const PyramidShape shape = pyramidShape(level.width(), level.height());
    JobQueue queue(std::min(m_helperCount, shape.tiles - 1));
    Scratch scratch;
    // Helpers are started at most twice per level (its tiles, its halving): room for all of them is made
    // now, so that every helper started is joined below.
    std::vector<QFuture<void>> helpers;
    helpers.reserve(size_t(m_helperCount) * 2 * size_t(shape.levels));
    const auto startHelpers = [&queue, &helpers](int count) {
        // On the global pool like the generation itself: Qt's image code then stays on the thread that
        // calls it, and waiting below for a helper that has not started runs it here instead.
        // A helper that cannot be started leaves its share to the others and the caller.
        try {
            for (int i = 0; i < count; ++i) {
                helpers.push_back(QtConcurrent::run(QThreadPool::globalInstance(), [&queue]() {
                    Scratch helperScratch;
                    queue.help(helperScratch);
                }));
            }
        } catch (...) {
        }
    };

    bool complete = true;
    try {
        for (uint levelIndex = 0;; ++levelIndex) {
            startHelpers(queue.add(tileJobs(level, levelIndex, sink), false));
            const int width = level.width();
            const int height = level.height();
            if (width <= tileSize && height <= tileSize)
                break;
            // A level one pixel wide or high has no halving: the pyramid ends there.
            if ((width >> 1) == 0 || (height >> 1) == 0)
                break;
            QImage next = halvedInBands(level, queue, scratch, startHelpers);
            if (next.isNull()) {
                complete = false; // out of memory: the smaller levels are missing
                break;
            }
            level = asCuttableLevel(std::move(next));
        }
    } catch (...) {
        // Out of memory while queueing. The helpers already started work on this queue: they are
        // joined below before it goes.
        complete = false;
    }
    level = QImage();
    queue.drain(scratch);
    for (QFuture<void> &helper : helpers)
        helper.waitForFinished();
    return complete && queue.allSucceeded();
}

bool TilePyramidWriter::writeTileFile(const QString &path, const QImage &tile)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, tileFilePermissions)) {
        qCDebug(velloxLoggingCategory).noquote().nospace() << "Error opening tile for writing: " << path;
        return false;
    }
    file.setPermissions(tileFilePermissions); // an existing file keeps its old rights otherwise
    const qint32 header[2] = { qToBigEndian<qint32>(tile.width()), qToBigEndian<qint32>(tile.height()) };
    const qint64 rowBytes = qint64(tile.bytesPerLine()) * tile.height();
    const bool written = file.write(reinterpret_cast<const char *>(header), sizeof(header)) == qint64(sizeof(header))
        && file.write(reinterpret_cast<const char *>(tile.constBits()), rowBytes) == rowBytes;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        // A short tile would upload as garbage; a missing one is noticed and regenerated.
        qCDebug(velloxLoggingCategory).noquote().nospace() << "Error writing tile: " << path;
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace LibVellox
