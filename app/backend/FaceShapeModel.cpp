// The transforms come from dlib itself, so that every feature pixel lands where dlib's predictor puts it.
#include <dlib/geometry.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/matrix.h>

#include "backend/FaceShapeModel.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <new>

namespace lmcloud {

namespace {

// Loads a face shape model from dlib's file or from a compact one, writes the compact form, and
// places the points of a face. fromDlibFile holds everything in memory; fromCompactFile leaves the
// leaf values in the file, where place() reads one per tree through readLeaves. An empty m_leaves
// tells the two cases apart. Both loaders check sizes and indices first, so place() walks the
// trees without checks. After its header the compact file holds mean shape, anchors, deltas,
// splits, detector bytes and leaves; writer and reader must keep this order.
static_assert(std::endian::native == std::endian::little, "the compact model file is little-endian");

constexpr char kMagic[8] = { 'L', 'M', 'X', 'S', 'H', 'A', 'P', 'E' };
// fromCompactFile refuses any other number, so a change to the header, the order of the sections
// or the hash needs a new one.
constexpr std::uint32_t kVersion = 1;
// Far above the 68-point model (15 cascades of 500 trees of 16 leaves, 500 pixels a cascade), low enough
// that a damaged header cannot ask for gigabytes.
constexpr std::uint32_t kMaxParts = 1000;
constexpr std::uint32_t kMaxCascades = 100;
constexpr std::uint32_t kMaxTrees = 10000;
// The limits also keep the size sums within 64 bits: 100 cascades of 10000 trees of 1024 leaves of
// 2000 floats come to about 8.2e12 bytes.
constexpr std::uint32_t kMaxLeaves = 1024;
// Feature pixels are stored as 16-bit indices. With at most 65535 of them the largest index is
// 65534, so narrowing it loses nothing; part numbers, below 1000, fit as well.
constexpr std::uint32_t kMaxPixels = 65535;
constexpr std::uint64_t kMaxFaceDetectorBytes = 64ull << 20;
constexpr qint64 kTagSpan = 64 * 1024;

// Written and read as raw bytes, so the order and types of the fields are the file format. The
// hash covers what follows the header and not the header itself, which is why fromCompactFile
// tests each count against its limits.
struct Header
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t parts;
    std::uint32_t cascades;
    std::uint32_t treesPerCascade;
    std::uint32_t leavesPerTree;
    std::uint32_t pixelsPerCascade;
    std::uint64_t sourceSize;
    std::uint64_t sourceTag;
    std::uint64_t faceDetectorBytes;
    std::uint64_t payloadBytes;
    std::uint64_t payloadHash;
};
// 8 bytes of magic, six 4-byte and five 8-byte numbers make 8 + 24 + 40 = 72, so there is no
// padding between the fields.
static_assert(sizeof(Header) == 72);

// A fast 64-bit hash of bytes, eight at a time, the same however the bytes are split into calls: it finds
// a damaged or mixed-up file, not an attack.
class Hash
{
public:
    // Bytes gather in m_pending until eight make a word. After a call with 3 bytes, one with 13
    // fills the word with its first 5 and mixes it, then mixes the other 8 as a whole word, just
    // as a single call with 16 bytes does.
    void add(const void *data, std::size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        m_length += size;
        // Finishes a word that an earlier call began. The first byte goes lowest, which matches
        // what memcpy loads on a little-endian machine; any other order would make the value
        // depend on the split.
        while (size > 0 && m_pendingBytes > 0 && m_pendingBytes < 8) {
            m_pending |= std::uint64_t(*bytes++) << (8 * m_pendingBytes++);
            --size;
        }
        if (m_pendingBytes == 8) {
            mix(m_pending);
            m_pending = 0;
            m_pendingBytes = 0;
        }
        for (; size >= 8; size -= 8, bytes += 8) {
            std::uint64_t word;
            // memcpy, because the bytes may start at an address that is not aligned for a 64-bit
            // load.
            std::memcpy(&word, bytes, 8);
            mix(word);
        }
        while (size > 0) {
            m_pending |= std::uint64_t(*bytes++) << (8 * m_pendingBytes++);
            --size;
        }
    }
    // Works on a copy, so more bytes can be added afterwards. The length goes in because the
    // unfilled part of the last word is zero: without it, one zero byte and two zero bytes would
    // give the same value.
    std::uint64_t value() const
    {
        Hash last = *this;
        last.mix(m_pending);
        last.mix(m_length);
        return last.m_value;
    }

private:
    void mix(std::uint64_t word)
    {
        // The multiplier is odd, so this step and the shift below can both be undone: two
        // different words mixed into the same state always lead to different states.
        m_value = (m_value ^ word) * 0x9E3779B97F4A7C15ull;
        m_value ^= m_value >> 29;
    }
    std::uint64_t m_value = 0xCBF29CE484222325ull;
    std::uint64_t m_pending = 0;
    unsigned m_pendingBytes = 0;
    std::uint64_t m_length = 0;
};

// Names the dlib file without reading all 95 MiB of it: its size and its first and last 64 KiB.
bool sourceIdentity(const QString &path, std::uint64_t *size, std::uint64_t *tag, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString());
        return false;
    }
    *size = std::uint64_t(file.size());
    // In a file shorter than the span the seek goes to 0 and head and tail are the same bytes; up
    // to twice the span they overlap. Both have the same length in every case, which the check
    // below relies on.
    const QByteArray head = file.read(kTagSpan);
    const QByteArray tail = file.seek(std::max<qint64>(0, file.size() - kTagSpan)) ? file.read(kTagSpan) : QByteArray();
    if (head.size() != std::min(kTagSpan, file.size()) || tail.size() != head.size()) {
        *problem = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    Hash hash;
    // Hashes the number that `size` points to, not the pointer.
    hash.add(size, sizeof *size);
    hash.add(head.constData(), std::size_t(head.size()));
    hash.add(tail.constData(), std::size_t(tail.size()));
    *tag = hash.value();
    return true;
}

template<typename T> std::size_t bytesOf(const std::vector<T> &values)
{
    return values.size() * sizeof(T);
}

} // namespace

// Counts elements, not spare capacity. Leaves that stay in the compact file are not in m_leaves
// and so add nothing.
std::size_t FaceShapeModel::heldBytes() const
{
    return bytesOf(m_meanShape) + bytesOf(m_anchors) + bytesOf(m_deltas) + bytesOf(m_splits) + bytesOf(m_leaves)
        + m_faceDetector.size();
}

// Reads dlib's nested vectors, checks them all against the sizes of the first cascade and tree,
// then flattens them into single arrays, cascade after cascade and tree after tree. place() and
// readLeaves compute their offsets from that order.
std::optional<FaceShapeModel> FaceShapeModel::fromDlibFile(const QString &path, QString *problem)
{
    dlib::matrix<float, 0, 1> meanShape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    try {
        // The fields of dlib's shape predictor in the order its serialize writes them.
        std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
        if (!in) {
            *problem = QStringLiteral("%1 cannot be opened.").arg(path);
            return std::nullopt;
        }
        int version = 0;
        // dlib's deserialize throws on bytes it cannot parse or when the stream ends early; the
        // catch below turns that into a problem text.
        dlib::deserialize(version, in);
        if (version != 1) {
            *problem = QStringLiteral("%1 is not a shape predictor of the version this program reads.").arg(path);
            return std::nullopt;
        }
        dlib::deserialize(meanShape, in);
        dlib::deserialize(forests, in);
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
    } catch (const std::exception &error) {
        *problem = QString::fromUtf8(error.what()).trimmed();
        return std::nullopt;
    }

    // Sets the problem and yields nullopt, so that each check can refuse in one statement.
    const auto malformed = [&](const char *what) {
        *problem = QStringLiteral("%1 is not a shape predictor this program reads: %2.").arg(path, QLatin1String(what));
        return std::nullopt;
    };
    // x and y take turns in the shape, so an odd count cannot be points; 136 coordinates make 68
    // parts.
    const long coordinates = meanShape.size();
    if (coordinates == 0 || coordinates % 2 != 0 || std::size_t(coordinates) / 2 > kMaxParts)
        return malformed("its mean shape");
    // These tests come before the first use of forests[0] and anchors[0], as the test for trees
    // comes before forests[0][0].
    if (forests.empty() || forests.size() > kMaxCascades || anchors.size() != forests.size()
        || deltas.size() != forests.size())
        return malformed("its cascades");
    const std::size_t trees = forests[0].size();
    const std::size_t pixels = anchors[0].size();
    if (trees == 0 || trees > kMaxTrees || pixels == 0 || pixels > kMaxPixels)
        return malformed("its trees or feature pixels");
    // A full binary tree has a power of two of leaves and one split fewer, such as 16 leaves and
    // 15 splits. place() finds a node's children by arithmetic alone, so other forms of tree are
    // refused.
    const std::size_t leaves = forests[0][0].leaf_values.size();
    if (leaves < 2 || leaves > kMaxLeaves || !std::has_single_bit(leaves))
        return malformed("its leaves");

    // Every size is checked before anything is made to the sizes the first tree claims: a damaged file of
    // a few kilobytes may claim terabytes of leaves.
    for (std::size_t cascade = 0; cascade < forests.size(); ++cascade) {
        if (forests[cascade].size() != trees || anchors[cascade].size() != pixels || deltas[cascade].size() != pixels)
            return malformed("cascades of different sizes");
        for (std::size_t i = 0; i < pixels; ++i) {
            // The anchor is a part number, which place() doubles to index the shape, so it must
            // lie below half the coordinates.
            if (anchors[cascade][i] >= std::size_t(coordinates) / 2)
                return malformed("a feature pixel placed from no part");
        }
        for (const dlib::impl::regression_tree &tree : forests[cascade]) {
            if (tree.leaf_values.size() != leaves || tree.splits.size() != leaves - 1)
                return malformed("trees of different depths");
            for (const dlib::impl::split_feature &split : tree.splits) {
                if (split.idx1 >= pixels || split.idx2 >= pixels)
                    return malformed("a split on no feature pixel");
            }
            for (const dlib::matrix<float, 0, 1> &leaf : tree.leaf_values) {
                if (leaf.size() != coordinates)
                    return malformed("a leaf of another size than the shape");
            }
        }
    }

    FaceShapeModel model;
    model.m_cascades = std::uint32_t(forests.size());
    model.m_treesPerCascade = std::uint32_t(trees);
    model.m_leavesPerTree = std::uint32_t(leaves);
    model.m_pixelsPerCascade = std::uint32_t(pixels);
    try {
        model.m_meanShape.assign(meanShape.begin(), meanShape.end());
        const std::size_t allTrees = forests.size() * trees;
        // Reserving the exact totals spares the copies of a growing vector, which would briefly
        // hold the leaves twice. dlib's nested form is still in memory at this point.
        model.m_splits.reserve(allTrees * (leaves - 1));
        model.m_leaves.reserve(allTrees * leaves * std::size_t(coordinates));
        for (std::size_t cascade = 0; cascade < forests.size(); ++cascade) {
            for (std::size_t i = 0; i < pixels; ++i) {
                model.m_anchors.push_back(std::uint16_t(anchors[cascade][i]));
                model.m_deltas.push_back(deltas[cascade][i].x());
                model.m_deltas.push_back(deltas[cascade][i].y());
            }
            for (const dlib::impl::regression_tree &tree : forests[cascade]) {
                for (const dlib::impl::split_feature &split : tree.splits)
                    model.m_splits.push_back(
                        Split { std::uint16_t(split.idx1), std::uint16_t(split.idx2), split.thresh });
                for (const dlib::matrix<float, 0, 1> &leaf : tree.leaf_values)
                    model.m_leaves.insert(model.m_leaves.end(), leaf.begin(), leaf.end());
            }
        }
    } catch (const std::bad_alloc &) {
        *problem = QStringLiteral("%1 is too large to be held in memory.").arg(path);
        return std::nullopt;
    }
    return model;
}

// Owns the descriptor and closes it when the last model that shares it goes. Copies are forbidden
// because two owners would close the same descriptor twice.
struct FaceShapeModel::LeafFile
{
    explicit LeafFile(int descriptor)
        : fd(descriptor)
    {
    }
    ~LeafFile() { ::close(fd); }
    LeafFile(const LeafFile &) = delete;
    LeafFile &operator=(const LeafFile &) = delete;

    int fd;
    std::uint64_t leavesAt = 0; // where the leaves start in the file
};

namespace {

// pread until `size` bytes are in, or false at the file's end or on an error.
bool readAt(int fd, std::uint64_t offset, void *data, std::size_t size)
{
    // pread takes its own offset and leaves the file position alone, so the lseek in
    // fromCompactFile has no bearing on these reads. A size of 0 succeeds without a call, as with
    // an empty detector section.
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
        // A signal broke in before any byte came; nothing has advanced, so the same read is
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += std::uint64_t(got);
        size -= std::size_t(got);
    }
    return true;
}

// Bounds the memory for passing over the leaves: 65 MiB go through a buffer of 1 MiB.
constexpr std::size_t kCopyChunk = std::size_t(1) << 20;

} // namespace

// Reads one leaf into `values`, which must have room for all coordinates. It needs m_leafFile, so
// place() calls it only when m_leaves is empty.
bool FaceShapeModel::readLeaves(std::size_t tree, std::size_t leaf, float *values, QString *problem) const
{
    const std::size_t coordinates = m_meanShape.size();
    // `tree` counts through all cascades: with 500 trees each, tree 3 of cascade 2 is 1003. With
    // 16 leaves and 136 coordinates its leaf 5 starts (1003 * 16 + 5) * 136 * 4 = 8732832 bytes
    // after leavesAt.
    const std::uint64_t offset
        = m_leafFile->leavesAt + (std::uint64_t(tree) * m_leavesPerTree + leaf) * coordinates * sizeof(float);
    if (readAt(m_leafFile->fd, offset, values, coordinates * sizeof(float)))
        return true;
    *problem = QStringLiteral("The compact face shape model cannot be read any more: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    return false;
}

// Starts from the mean shape and lets each tree add one leaf of corrections, cascade by cascade.
// The image must be packed RGB. If a leaf cannot be read the result is empty and *problem says
// why.
std::vector<FaceShapeModel::Point> FaceShapeModel::place(const Image &image, const Box &box, QString *problem) const
{
    const std::size_t coordinates = m_meanShape.size();
    const std::size_t parts = coordinates / 2;
    const dlib::rectangle rect(box.left, box.top, box.right, box.bottom);
    // The shape is kept relative to the box, with (0, 0) at its top left corner and (1, 1) at its
    // bottom right. This transform takes such a position to image pixels.
    const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(rect);
    std::vector<float> shape = m_meanShape;
    std::vector<dlib::vector<float, 2>> meanPoints(parts);
    for (std::size_t i = 0; i < parts; ++i)
        meanPoints[i] = dlib::vector<float, 2>(m_meanShape[2 * i], m_meanShape[2 * i + 1]);
    std::vector<dlib::vector<float, 2>> shapePoints(parts);
    std::vector<float> features(m_pixelsPerCascade);
    // One buffer serves every leaf that is read from the file; with the leaves in memory it stays
    // empty.
    std::vector<float> readLeaf(m_leaves.empty() ? coordinates : 0);
    const std::size_t splitsPerTree = m_leavesPerTree - 1;

    for (std::size_t cascade = 0; cascade < m_cascades; ++cascade) {
        // The feature pixels follow the shape as it is now: the mean shape's pixels carried by the
        // similarity that takes the mean shape onto the current one.
        for (std::size_t i = 0; i < parts; ++i)
            shapePoints[i] = dlib::vector<float, 2>(shape[2 * i], shape[2 * i + 1]);
        // Keeps just the 2 x 2 part of the transform, which turns and scales a delta. The shift is
        // left out because the anchor's current position supplies it below.
        const dlib::matrix<float, 2, 2> toShape
            = dlib::matrix_cast<float>(dlib::find_similarity_transform(meanPoints, shapePoints).get_m());
        for (std::size_t i = 0; i < m_pixelsPerCascade; ++i) {
            // Cascades lie one after another: with 500 pixels each, pixel 7 of cascade 2 is at
            // 1007, and its delta at 2014 and 2015.
            const std::size_t at = cascade * m_pixelsPerCascade + i;
            const dlib::vector<float, 2> delta(m_deltas[2 * at], m_deltas[2 * at + 1]);
            const std::size_t anchor = m_anchors[at];
            const dlib::vector<float, 2> anchorPoint(shape[2 * anchor], shape[2 * anchor + 1]);
            // dlib::point has whole coordinates, so the conversion rounds to the nearest pixel.
            const dlib::point pixel = toImage(toShape * delta + anchorPoint);
            // Part of the box or the shape may lie outside the image. Pixels there count as 0, so
            // a face cut off by the edge still gets all its points.
            if (pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() < image.width && pixel.y() < image.height) {
                const std::uint8_t *rgb
                    = image.rgb + 3 * (std::size_t(pixel.y()) * std::size_t(image.width) + std::size_t(pixel.x()));
                // dlib's grey level of an RGB pixel
                features[i] = float((unsigned(rgb[0]) + unsigned(rgb[1]) + unsigned(rgb[2])) / 3);
            } else {
                features[i] = 0.0f;
            }
        }
        // The features were sampled before this loop, so all trees of a cascade see the same
        // pixels although the shape changes with each tree. The next cascade samples again.
        for (std::size_t tree = cascade * m_treesPerCascade; tree < (cascade + 1) * m_treesPerCascade; ++tree) {
            const Split *splits = m_splits.data() + tree * splitsPerTree;
            std::size_t node = 0;
            while (node < splitsPerTree) {
                const Split &split = splits[node];
                // Children of node n are at 2n + 1 and 2n + 2. With 15 splits, a difference above
                // the threshold at every step leads 0, 1, 3, 7, 15, which is leaf 0; the other way
                // throughout leads 0, 2, 6, 14, 30, which is leaf 15.
                node = features[split.first] - features[split.second] > split.threshold ? 2 * node + 1 : 2 * node + 2;
            }
            const std::size_t leaf = node - splitsPerTree;
            const float *values = nullptr;
            if (m_leaves.empty()) {
                if (!readLeaves(tree, leaf, readLeaf.data(), problem))
                    return {};
                values = readLeaf.data();
            } else {
                values = m_leaves.data() + (tree * m_leavesPerTree + leaf) * coordinates;
            }
            for (std::size_t k = 0; k < coordinates; ++k)
                shape[k] += values[k];
        }
    }

    std::vector<Point> points(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        // Points are neither rounded nor clamped, so they may lie outside the image; rounding is
        // left to the caller.
        const dlib::vector<double, 2> point = toImage(dlib::vector<float, 2>(shape[2 * i], shape[2 * i + 1]));
        points[i] = Point { point.x(), point.y() };
    }
    return points;
}

// Writes the model with the identity of the dlib file at `sourcePath`, which has to be the file
// the model was made from: nothing here compares the two. The detector bytes must be set
// beforehand, or that section is empty.
bool FaceShapeModel::writeCompactFile(const QString &path, const QString &sourcePath, QString *problem) const
{
    // Zeroed at the start because payloadBytes is summed up from 0 below.
    Header header {};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.parts = std::uint32_t(partCount());
    header.cascades = m_cascades;
    header.treesPerCascade = m_treesPerCascade;
    header.leavesPerTree = m_leavesPerTree;
    header.pixelsPerCascade = m_pixelsPerCascade;
    if (!sourceIdentity(sourcePath, &header.sourceSize, &header.sourceTag, problem))
        return false;
    header.faceDetectorBytes = m_faceDetector.size();
    // fromCompactFile lists the same sections in the same order; the file has no table of them, so
    // a change in one place needs the other.
    const std::pair<const void *, std::size_t> sections[] = {
        { m_meanShape.data(), bytesOf(m_meanShape) },
        { m_anchors.data(), bytesOf(m_anchors) },
        { m_deltas.data(), bytesOf(m_deltas) },
        { m_splits.data(), bytesOf(m_splits) },
        { m_faceDetector.data(), m_faceDetector.size() },
    };
    // The first cast makes the whole product 64 bits wide. For 15 cascades of 500 trees, 16 leaves
    // and 136 coordinates it is 65280000 bytes.
    const std::uint64_t leafBytes
        = std::uint64_t(m_cascades) * m_treesPerCascade * m_leavesPerTree * m_meanShape.size() * sizeof(float);
    // The leaves come from memory, or in chunks from the compact file this model was read from.
    const auto forEachLeafChunk = [this, leafBytes](const std::function<bool(const char *, std::size_t)> &use) {
        if (!m_leaves.empty())
            return use(reinterpret_cast<const char *>(m_leaves.data()), bytesOf(m_leaves));
        std::vector<char> chunk(kCopyChunk);
        for (std::uint64_t done = 0; done < leafBytes;) {
            const std::size_t size = std::size_t(std::min<std::uint64_t>(kCopyChunk, leafBytes - done));
            if (!readAt(m_leafFile->fd, m_leafFile->leavesAt + done, chunk.data(), size) || !use(chunk.data(), size))
                return false;
            done += size;
        }
        return true;
    };
    Hash hash;
    // The hash stands in the header, ahead of the payload, so the payload is walked twice: once to
    // hash it and once to write it.
    for (const auto &[data, size] : sections) {
        hash.add(data, size);
        header.payloadBytes += size;
    }
    if (!forEachLeafChunk([&hash](const char *data, std::size_t size) {
            hash.add(data, size);
            return true;
        })) {
        *problem = QStringLiteral("The compact face shape model cannot be read any more.");
        return false;
    }
    header.payloadBytes += leafBytes;
    header.payloadHash = hash.value();

    // Written beside the target and renamed over it, so that a reader never sees half a file.
    QFile file(path + QStringLiteral(".part"));
    // From here on `written` chains the steps, so after the first failure no later write is tried
    // and the file's error text is still that of the failure.
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(&header), sizeof header) == qint64(sizeof header);
    for (const auto &[data, size] : sections)
        written = written && file.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
    written = written && forEachLeafChunk([&file](const char *data, std::size_t size) {
        return file.write(data, qint64(size)) == qint64(size);
    });
    // QFile buffers its writes; flushing brings a late failure such as a full disk to light before
    // the old file is removed.
    written = written && file.flush();
    if (!written) {
        *problem = QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString());
        file.remove();
        return false;
    }
    file.close();
    // QFile::rename refuses a target that exists, so the old file goes first. A model that reads
    // its leaves from it can go on, as its open descriptor keeps the contents.
    QFile::remove(path);
    if (!file.rename(path)) {
        *problem = QStringLiteral("%1 cannot be renamed to %2: %3").arg(file.fileName(), path, file.errorString());
        file.remove();
        return false;
    }
    return true;
}

// Reads everything but the leaves into memory, after matching the file to the dlib model at
// `sourcePath`. Whatever does not fit is refused with a reason, and no half-filled model is
// returned.
std::optional<FaceShapeModel> FaceShapeModel::fromCompactFile(
    const QString &path, const QString &sourcePath, QString *problem)
{
    const auto refused = [&](const QString &why) {
        *problem = QStringLiteral("%1 %2").arg(path, why);
        return std::nullopt;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refused(QStringLiteral("cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Takes over the descriptor at once, so each refusal below closes it on return.
    auto leafFile = std::make_shared<LeafFile>(fd);
    const off_t fileSize = ::lseek(fd, 0, SEEK_END);
    Header header {};
    // A failed lseek gives -1, which is less than the header's size and so ends here too.
    if (fileSize < off_t(sizeof header) || !readAt(fd, 0, &header, sizeof header)
        || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0)
        return refused(QStringLiteral("is not a compact face shape model."));
    if (header.version != kVersion)
        return refused(QStringLiteral("is of version %1, not %2.").arg(header.version).arg(kVersion));
    // With these limits met, the products below cannot overflow.
    if (header.parts == 0 || header.parts > kMaxParts || header.cascades == 0 || header.cascades > kMaxCascades
        || header.treesPerCascade == 0 || header.treesPerCascade > kMaxTrees || header.leavesPerTree < 2
        || header.leavesPerTree > kMaxLeaves || !std::has_single_bit(header.leavesPerTree)
        || header.pixelsPerCascade == 0 || header.pixelsPerCascade > kMaxPixels
        || header.faceDetectorBytes > kMaxFaceDetectorBytes)
        return refused(QStringLiteral("has a damaged header."));

    std::uint64_t sourceSize = 0;
    std::uint64_t sourceTag = 0;
    QString sourceProblem;
    // A missing dlib file makes the compact one unusable, as there is nothing to compare it with.
    if (!sourceIdentity(sourcePath, &sourceSize, &sourceTag, &sourceProblem))
        return refused(QStringLiteral("has no model to stand for: %1").arg(sourceProblem));
    if (sourceSize != header.sourceSize || sourceTag != header.sourceTag)
        return refused(QStringLiteral("was made from another model than %1.").arg(sourcePath));

    const std::size_t coordinates = 2 * std::size_t(header.parts);
    const std::size_t allPixels = std::size_t(header.cascades) * header.pixelsPerCascade;
    const std::size_t allTrees = std::size_t(header.cascades) * header.treesPerCascade;
    FaceShapeModel model;
    model.m_cascades = header.cascades;
    model.m_treesPerCascade = header.treesPerCascade;
    model.m_leavesPerTree = header.leavesPerTree;
    model.m_pixelsPerCascade = header.pixelsPerCascade;
    const std::uint64_t heldBytes = coordinates * sizeof(float)
        + allPixels * (sizeof(std::uint16_t) + 2 * sizeof(float))
        + allTrees * (header.leavesPerTree - 1) * sizeof(Split) + header.faceDetectorBytes;
    const std::uint64_t leafBytes = std::uint64_t(allTrees) * header.leavesPerTree * coordinates * sizeof(float);
    // Both sums must agree with the real file size before anything is allocated, so a header that
    // claims more than the file holds is refused before the resizes.
    if (header.payloadBytes != heldBytes + leafBytes
        || std::uint64_t(fileSize) != sizeof header + heldBytes + leafBytes)
        return refused(QStringLiteral("is cut off or has bytes it should not have."));

    model.m_meanShape.resize(coordinates);
    model.m_anchors.resize(allPixels);
    model.m_deltas.resize(2 * allPixels);
    model.m_splits.resize(allTrees * (header.leavesPerTree - 1));
    model.m_faceDetector.resize(header.faceDetectorBytes);
    const std::pair<void *, std::size_t> sections[] = {
        { model.m_meanShape.data(), bytesOf(model.m_meanShape) },
        { model.m_anchors.data(), bytesOf(model.m_anchors) },
        { model.m_deltas.data(), bytesOf(model.m_deltas) },
        { model.m_splits.data(), bytesOf(model.m_splits) },
        { model.m_faceDetector.data(), model.m_faceDetector.size() },
    };
    Hash hash;
    // Runs through the sections as they are read; after the loop it stands at the first leaf.
    std::uint64_t offset = sizeof header;
    for (const auto &[data, size] : sections) {
        if (!readAt(fd, offset, data, size))
            return refused(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        hash.add(data, size);
        offset += size;
    }
    // The leaves stay in the file; they are read once here for the hash.
    leafFile->leavesAt = offset;
    std::vector<char> chunk(kCopyChunk);
    for (std::uint64_t done = 0; done < leafBytes;) {
        const std::size_t size = std::size_t(std::min<std::uint64_t>(kCopyChunk, leafBytes - done));
        // A file that shrank after its size was taken ends here, since readAt fails at the end of
        // the file.
        if (!readAt(fd, offset + done, chunk.data(), size))
            return refused(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        hash.add(chunk.data(), size);
        done += size;
    }
    if (hash.value() != header.payloadHash)
        return refused(QStringLiteral("is damaged (its contents do not match their hash)."));

    // What the cascade indexes with must be in range, whatever the hash says.
    for (const std::uint16_t anchor : model.m_anchors) {
        // place() uses the anchor to index the shape without a check.
        if (anchor >= header.parts)
            return refused(QStringLiteral("places a feature pixel from no part."));
    }
    for (const Split &split : model.m_splits) {
        // Both numbers index the features of one cascade, not of all, so the bound is
        // pixelsPerCascade.
        if (split.first >= header.pixelsPerCascade || split.second >= header.pixelsPerCascade)
            return refused(QStringLiteral("splits on no feature pixel."));
    }
    // Handed over once all checks have passed. The model then keeps the descriptor open for
    // readLeaves, and its m_leaves stays empty, which is how place() knows to read from the file.
    model.m_leafFile = std::move(leafFile);
    return model;
}

} // namespace lmcloud
