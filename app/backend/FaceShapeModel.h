#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lmcloud {

// dlib's 68-point shape predictor held compactly, with its own cascade: the same mean shape, anchors,
// tree splits and leaf vectors as dlib's, run the way dlib runs them, so that the points are dlib's to
// the last bit of a float. What takes the memory in dlib's form is the leaves (15 cascades x 500 trees x
// 16 leaves x 136 floats, 65 MiB, each leaf a block of its own), and a detection uses one leaf of
// each tree: read from the compact file, the model keeps only the splits and the anchors in memory (about
// 1 MiB) and reads the 7,500 leaves a detection takes from the file (about 4 MiB, from the page cache
// once the file was read). Rounded leaves do not keep the points: 16-bit leaves, even with a scale per
// tree and coordinate, move the shape by a thousandth of a pixel, which sends a later tree down another
// branch now and then and moves points by up to pixels.
//
// It reads dlib's file (then the leaves are held in memory, one array), or its own compact file, which
// also keeps dlib's serialized frontal face detector (building that detector from dlib's built-in text
// takes about half a second, reading its serialized form a few milliseconds). The compact file names the
// dlib file it was made from (its size and a hash of its first and last 64 KiB) and checks its contents
// with a hash; one that is cut, damaged, of another version or made from another file is refused with a
// message. The compact file stays open while the model lives: a file put in its place later does not
// change the model, one cut in place makes `place` fail.
//
// Immutable once made: `place` may run on several threads at once.
class FaceShapeModel
{
public:
    // An 8-bit RGB image, rows packed, three bytes a pixel.
    struct Image
    {
        const std::uint8_t *rgb = nullptr;
        long width = 0;
        long height = 0;
    };
    // A face's box as dlib's detector gives it: right and bottom are the last pixels inside.
    struct Box
    {
        long left = 0;
        long top = 0;
        long right = 0;
        long bottom = 0;
    };
    struct Point
    {
        double x = 0.0;
        double y = 0.0;
    };

    // Where the build writes the compact form of Debian's model (it may be missing).
    static QString builtCompactFilePath();

    static std::optional<FaceShapeModel> fromDlibFile(const QString &path, QString *problem);
    // `sourcePath` is the dlib file the compact one must have been made from.
    static std::optional<FaceShapeModel> fromCompactFile(
        const QString &path, const QString &sourcePath, QString *problem);
    // Writes the compact file for the model read from `sourcePath`; false with a message when it cannot.
    bool writeCompactFile(const QString &path, const QString &sourcePath, QString *problem) const;

    std::size_t partCount() const { return m_meanShape.size() / 2; }
    // Bytes held in memory by the model's arrays.
    std::size_t heldBytes() const;
    // The points of the face in `box`, in the image's pixels, unrounded; none, with a message, when the
    // compact file cannot be read any more.
    std::vector<Point> place(const Image &image, const Box &box, QString *problem) const;

    // dlib's frontal face detector as dlib serializes it, kept in the compact file; empty when none.
    const std::string &faceDetectorBytes() const { return m_faceDetector; }
    void setFaceDetectorBytes(std::string bytes) { m_faceDetector = std::move(bytes); }

private:
    struct Split
    {
        std::uint16_t first; // the features whose difference is compared
        std::uint16_t second;
        float threshold;
    };

    std::uint32_t m_cascades = 0;
    std::uint32_t m_treesPerCascade = 0;
    std::uint32_t m_leavesPerTree = 0;
    std::uint32_t m_pixelsPerCascade = 0;
    std::vector<float> m_meanShape; // x, y of each part, in the unit box
    std::vector<std::uint16_t> m_anchors; // per cascade and feature pixel: the part it is placed from
    std::vector<float> m_deltas; // per cascade and feature pixel: x, y from its part in the mean shape
    std::vector<Split> m_splits; // per tree: its nodes breadth first
    std::vector<float> m_leaves; // per tree and leaf: the coordinates' steps; empty when read from the file
    struct LeafFile;
    std::shared_ptr<const LeafFile> m_leafFile; // the compact file the leaves are read from
    std::string m_faceDetector;

    bool readLeaves(std::size_t tree, std::size_t leaf, float *values, QString *problem) const;
};

} // namespace lmcloud
