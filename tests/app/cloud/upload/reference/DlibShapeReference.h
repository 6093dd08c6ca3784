#pragma once

// dlib's own 68-point shape predictor and frontal face detector, the reference the back-end's compact
// shape model is held to, and a small predictor of dlib's form made by the test. The only test code that
// includes dlib: it is compiled optimised (dlib unoptimised takes minutes to read its model).

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dlibref {

// dlib's rectangle: right and bottom are the last pixels inside.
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

// A shape predictor of dlib's file at `path`, read twice: by dlib::deserialize into dlib's predictor, and
// field by field, so that dlib's cascade can also be run step by step with dlib's own functions up to the
// points before they are rounded.
class Predictor
{
public:
    explicit Predictor(const QString &path);
    ~Predictor();

    // dlib's predictor's points, rounded to pixels by dlib.
    std::vector<std::pair<long, long>> points(const QImage &photo, const Box &box) const;
    // The same cascade's points before the rounding.
    std::vector<Point> unroundedPoints(const QImage &photo, const Box &box) const;

private:
    struct Models;
    std::unique_ptr<Models> m_models;
};

// The box of the face dlib's detector is most certain of on `photo` searched at 1/`scale` of its size
// (in the photo's pixels); none when it finds no face.
std::optional<Box> mostCertainFace(const QImage &photo, int scale);

// A small predictor of dlib's form (5 parts, 2 cascades of 3 trees of 4 leaves, 6 feature pixels), with
// one fault or none, written to `path`.
enum class SmallPredictor {
    Sound,
    AnotherMeanShape,
    OfVersion2,
    NoParts,
    LeafOfAnotherSize,
    SplitOnAMissingPixel,
    PixelFromAMissingPart,
    TreeOfAnotherDepth,
    CascadeOfFewerTrees,
    // The largest shape, cascade count and tree count a predictor may have, and a first tree with the most
    // leaves, but no other leaf, split or cascade behind them: a few kilobytes that claim terabytes.
    FirstTreeClaimingTheLargestForest,
};
void writeSmallPredictor(const QString &path, SmallPredictor form);

// The unrounded points of the sound small predictor, by dlib's cascade step by step.
std::vector<Point> smallPredictorPoints(const QImage &photo, const Box &box);

} // namespace dlibref
