/*
 * Computes reference face points with dlib in two ways from one model file: by dlib's own
 * predictor, which rounds to pixels, and by running its cascade step by step over separately read
 * fields, which keeps the fractions. Photos and boxes are converted to dlib's types at the start
 * of either path. A small model built from loop indices can be written to a file with a chosen
 * alteration, or run directly in memory. Reading and writing share one struct and one field order,
 * so the two must change together.
 */
#include <dlib/array2d.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/pixel.h>

#include "DlibShapeReference.h"

#include <QFile>

#include <algorithm>
#include <fstream>

namespace dlibref {

namespace {

// The outer index of forests, anchors and deltas is the cascade. The inner one is the tree in
// forests, and the feature pixel in anchors and deltas.
struct Fields
{
    // Part i has its x at 2i and its y at 2i + 1, relative to the box, so the size is twice the
    // number of parts.
    dlib::matrix<float, 0, 1> meanShape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
};

std::string fileName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The fields in the order dlib's serialize writes them.
Fields readFields(const QString &path)
{
    Fields fields;
    std::ifstream in(fileName(path), std::ios::binary);
    // Read to move the stream on to the mean shape; its value is not compared here.
    int version = 0;
    dlib::deserialize(version, in);
    dlib::deserialize(fields.meanShape, in);
    dlib::deserialize(fields.forests, in);
    dlib::deserialize(fields.anchors, in);
    dlib::deserialize(fields.deltas, in);
    return fields;
}

// The version is a parameter so that a file can carry another number than the one its fields
// belong to.
void writeFields(const Fields &fields, const QString &path, int version)
{
    std::ofstream out(fileName(path), std::ios::binary);
    dlib::serialize(version, out);
    dlib::serialize(fields.meanShape, out);
    dlib::serialize(fields.forests, out);
    dlib::serialize(fields.anchors, out);
    dlib::serialize(fields.deltas, out);
}

dlib::array2d<dlib::rgb_pixel> toDlib(const QImage &photo)
{
    // Gives three bytes per pixel whatever the photo's format, so pixel x = 2 is at bytes 6 to 8.
    // Rows may be padded, hence a scan line fetched for each.
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    // dlib takes rows before columns, the reverse of width and height.
    dlib::array2d<dlib::rgb_pixel> image(rgb.height(), rgb.width());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            image[y][x] = dlib::rgb_pixel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    return image;
}

dlib::rectangle toDlib(const Box &box)
{
    return dlib::rectangle(box.left, box.top, box.right, box.bottom);
}

// The steps of dlib's shape_predictor::operator(), each one of dlib's own functions, up to the points
// before they are rounded.
std::vector<Point> unrounded(const Fields &fields, const QImage &photo, const Box &box)
{
    const dlib::array2d<dlib::rgb_pixel> image = toDlib(photo);
    const dlib::rectangle rect = toDlib(box);
    dlib::matrix<float, 0, 1> shape = fields.meanShape;
    std::vector<float> features;
    for (std::size_t cascade = 0; cascade < fields.forests.size(); ++cascade) {
        // Sampled once per cascade, at the shape its trees have not yet moved. Inside the tree
        // loop, later trees would see other pixels and the points would differ from dlib's.
        dlib::impl::extract_feature_pixel_values(
            image, rect, shape, fields.meanShape, fields.anchors[cascade], fields.deltas[cascade], features);
        // The tree reports here which leaf it reached; only the correction it returns is used.
        unsigned long leaf = 0;
        for (const dlib::impl::regression_tree &tree : fields.forests[cascade])
            shape += tree(features, leaf);
    }
    // Maps (0, 0) to the box's top left corner and (1, 1) to its bottom right: with left 100 and
    // right 200, x = 0.5 becomes 150.
    const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(rect);
    std::vector<Point> points;
    for (long i = 0; i < shape.size() / 2; ++i) {
        const dlib::dpoint point = toImage(dlib::impl::location(shape, i));
        points.push_back(Point { point.x(), point.y() });
    }
    return points;
}

// Depends on nothing but loop indices, so a written file and a later in-memory run start from
// equal fields.
Fields smallFields()
{
    Fields fields;
    fields.meanShape.set_size(10);
    for (long k = 0; k < 10; ++k)
        fields.meanShape(k) = 0.1f + 0.08f * float(k);
    for (int cascade = 0; cascade < 2; ++cascade) {
        std::vector<dlib::impl::regression_tree> trees(3);
        for (int t = 0; t < 3; ++t) {
            // Three splits lead to four leaves. The second pixel is at most (2 + 1 + 2) % 6 = 5,
            // within the six features; the thresholds are -5, 5 and 15 for the three trees.
            for (unsigned long s = 0; s < 3; ++s)
                trees[t].splits.push_back({ s, (s + 1 + unsigned(t)) % 6, float(10 * t - 5) });
            for (int l = 0; l < 4; ++l) {
                dlib::matrix<float, 0, 1> leaf(10);
                // For cascade 1, tree 2, leaf 3 and k = 2 this gives 0.001 * (2 * 2 * 1 + 2) =
                // 0.006, a small move relative to the box.
                for (long k = 0; k < 10; ++k)
                    leaf(k) = 0.001f * float((cascade + 1) * (l - 1) * (k % 3 - 1) + t);
                trees[t].leaf_values.push_back(leaf);
            }
        }
        fields.forests.push_back(trees);
        // Six pixels on five parts: part 0 anchors both the first and the last.
        fields.anchors.push_back({ 0, 1, 2, 3, 4, 0 });
        std::vector<dlib::vector<float, 2>> deltas;
        for (int p = 0; p < 6; ++p)
            deltas.emplace_back(0.01f * float(p), -0.02f * float(p));
        fields.deltas.push_back(deltas);
    }
    return fields;
}

} // namespace

// Defined here so that the header needs no dlib type.
struct Predictor::Models
{
    dlib::shape_predictor predictor;
    Fields fields;
};

Predictor::Predictor(const QString &path)
    : m_models(std::make_unique<Models>())
{
    dlib::deserialize(fileName(path)) >> m_models->predictor;
    m_models->fields = readFields(path);
}

// Defaulted where Models is complete, as unique_ptr needs to delete it.
Predictor::~Predictor() = default;

std::vector<std::pair<long, long>> Predictor::points(const QImage &photo, const Box &box) const
{
    const dlib::full_object_detection shape = m_models->predictor(toDlib(photo), toDlib(box));
    std::vector<std::pair<long, long>> points;
    for (unsigned long i = 0; i < shape.num_parts(); ++i)
        points.emplace_back(shape.part(i).x(), shape.part(i).y());
    return points;
}

std::vector<Point> Predictor::unroundedPoints(const QImage &photo, const Box &box) const
{
    return unrounded(m_models->fields, photo, box);
}

std::optional<Box> mostCertainFace(const QImage &photo, int scale)
{
    // Built once: dlib takes about half a second to build it.
    static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const QImage searched = photo.scaled(photo.size() / scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<dlib::rect_detection> found;
    detector(toDlib(searched), found);
    if (found.empty())
        return std::nullopt;
    // Needs at least one detection, which the return above ensures.
    const dlib::rectangle best = std::max_element(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.detection_confidence < b.detection_confidence;
    })->rect;
    // Edges come back as multiples of scale: 30 in a search at a quarter of the size becomes 120.
    return Box { best.left() * scale, best.top() * scale, best.right() * scale, best.bottom() * scale };
}

void writeSmallPredictor(const QString &path, SmallPredictor form)
{
    Fields fields = smallFields();
    int version = 1;
    switch (form) {
    case SmallPredictor::Sound:
        break;
    case SmallPredictor::AnotherMeanShape:
        fields.meanShape(0) = 0.5f;
        break;
    case SmallPredictor::OfVersion2:
        version = 2;
        break;
    case SmallPredictor::NoParts:
        fields.meanShape.set_size(0);
        break;
    case SmallPredictor::LeafOfAnotherSize:
        // Four values, where the mean shape and the other leaves have ten.
        fields.forests[1][2].leaf_values[3].set_size(4);
        break;
    case SmallPredictor::SplitOnAMissingPixel:
        // Features are numbered 0 to 5, so 6 is the first that does not exist.
        fields.forests[0][1].splits[2].idx2 = 6;
        break;
    case SmallPredictor::PixelFromAMissingPart:
        // Parts are numbered 0 to 4, so 5 is one past the last.
        fields.anchors[1][5] = 5;
        break;
    case SmallPredictor::TreeOfAnotherDepth:
        // Leaves two splits above four leaves, where a full tree has three.
        fields.forests[1][0].splits.pop_back();
        break;
    case SmallPredictor::CascadeOfFewerTrees:
        fields.forests[1].pop_back();
        break;
    case SmallPredictor::FirstTreeClaimingTheLargestForest:
        fields.meanShape.set_size(2000);
        fields.meanShape = 0.5f;
        fields.forests.assign(100, {});
        fields.forests[0].resize(10000);
        // Were every tree filled alike, 100 cascades * 10000 trees * 1024 leaves * 2000 floats of
        // 4 bytes would take about 8 TB.
        fields.forests[0][0].leaf_values.resize(1024);
        fields.anchors.assign(100, {});
        fields.anchors[0] = { 0 };
        fields.deltas.assign(100, {});
        fields.deltas[0] = { dlib::vector<float, 2>(0.0f, 0.0f) };
        break;
    }
    writeFields(fields, path, version);
}

std::vector<Point> smallPredictorPoints(const QImage &photo, const Box &box)
{
    return unrounded(smallFields(), photo, box);
}

} // namespace dlibref
