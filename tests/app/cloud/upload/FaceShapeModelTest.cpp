// The compact shape model against dlib's own 68-point predictor on the portrait made into photos of
// several kinds, the compact file against damage, and the landmark detector's choice between the
// compact file and dlib's.

#include <dlib/array2d.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/pixel.h>

#include "FaceLandmarkTestSupport.h"

#include "backend/FaceShapeModel.h"

#include <QFile>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <vector>

using namespace facetest;
using lmcloud::FaceLandmarkDetector;
using lmcloud::FaceShapeModel;

namespace {

// dlib's predictor as its file holds it, field by field, so that the test can run dlib's own cascade
// without the rounding of the points to whole pixels at its end.
struct DlibFields
{
    dlib::matrix<float, 0, 1> meanShape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
};

void writeDlibFields(const DlibFields &fields, const QString &path, int version = 1)
{
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    dlib::serialize(version, out);
    dlib::serialize(fields.meanShape, out);
    dlib::serialize(fields.forests, out);
    dlib::serialize(fields.anchors, out);
    dlib::serialize(fields.deltas, out);
}

// The steps of dlib's shape_predictor::operator(), each one of dlib's own functions, up to the points
// before they are rounded.
std::vector<dlib::dpoint> dlibUnroundedPoints(
    const DlibFields &fields, const dlib::array2d<dlib::rgb_pixel> &image, const dlib::rectangle &box)
{
    dlib::matrix<float, 0, 1> shape = fields.meanShape;
    std::vector<float> features;
    for (std::size_t cascade = 0; cascade < fields.forests.size(); ++cascade) {
        dlib::impl::extract_feature_pixel_values(
            image, box, shape, fields.meanShape, fields.anchors[cascade], fields.deltas[cascade], features);
        unsigned long leaf = 0;
        for (const dlib::impl::regression_tree &tree : fields.forests[cascade])
            shape += tree(features, leaf);
    }
    const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(box);
    std::vector<dlib::dpoint> points;
    for (long i = 0; i < shape.size() / 2; ++i)
        points.push_back(toImage(dlib::impl::location(shape, i)));
    return points;
}

dlib::array2d<dlib::rgb_pixel> toDlib(const QImage &photo)
{
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    dlib::array2d<dlib::rgb_pixel> image(rgb.height(), rgb.width());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            image[y][x] = dlib::rgb_pixel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    return image;
}

// The portrait drawn at `side` pixels on a grey frame of `frame`, its top left at `at`.
QImage framed(const QImage &portrait, const QSize &frame, int side, const QPoint &at)
{
    QImage photo(frame, QImage::Format_RGB888);
    photo.fill(QColor(120, 124, 130));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(at, QSize(side, side)), portrait);
    return photo;
}

class FaceShapeModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!debianDataInstalled())
            return;
        s_dlib = std::make_unique<dlib::shape_predictor>();
        dlib::deserialize(QFile::encodeName(FaceLandmarkDetector::defaultModelPath()).toStdString()) >> *s_dlib;
        s_fields = std::make_unique<DlibFields>();
        std::ifstream in(QFile::encodeName(FaceLandmarkDetector::defaultModelPath()).toStdString(), std::ios::binary);
        int version = 0;
        dlib::deserialize(version, in);
        dlib::deserialize(s_fields->meanShape, in);
        dlib::deserialize(s_fields->forests, in);
        dlib::deserialize(s_fields->anchors, in);
        dlib::deserialize(s_fields->deltas, in);
    }
    static void TearDownTestSuite()
    {
        s_dlib.reset();
        s_fields.reset();
    }

    void SetUp() override { ASSERT_TRUE(debianDataInstalled()); }

    static std::unique_ptr<dlib::shape_predictor> s_dlib;
    static std::unique_ptr<DlibFields> s_fields;
};

std::unique_ptr<dlib::shape_predictor> FaceShapeModelTest::s_dlib;
std::unique_ptr<DlibFields> FaceShapeModelTest::s_fields;

TEST_F(FaceShapeModelTest, PlacesExactlyThePointsOfDlibsPredictorAndKeepsItsLeavesInTheFile)
{
    const QString compactPath = FaceLandmarkDetector::defaultCompactModelPath();
    ASSERT_TRUE(QFileInfo(compactPath).isFile()) << "the build makes " << compactPath.toStdString();
    QString problem;
    const std::optional<FaceShapeModel> built
        = FaceShapeModel::fromCompactFile(compactPath, FaceLandmarkDetector::defaultModelPath(), &problem);
    ASSERT_TRUE(built) << problem.toStdString();
    EXPECT_EQ(built->partCount(), 68u);
    // The splits, anchors and the face detector's serialized form; the 65 MiB of leaves stay in the file.
    EXPECT_LT(built->heldBytes(), std::size_t(2) << 20);
    // The same model written and read again.
    QTemporaryDir dir;
    const QString rewritten = dir.filePath(QStringLiteral("again.lmxshape"));
    ASSERT_TRUE(built->writeCompactFile(rewritten, FaceLandmarkDetector::defaultModelPath(), &problem))
        << problem.toStdString();
    const std::optional<FaceShapeModel> reread
        = FaceShapeModel::fromCompactFile(rewritten, FaceLandmarkDetector::defaultModelPath(), &problem);
    ASSERT_TRUE(reread) << problem.toStdString();

    const QImage portrait(kPortrait);
    ASSERT_FALSE(portrait.isNull());
    const QImage dark = [&portrait] {
        QImage image = portrait.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < 3 * image.width(); ++x)
                row[x] = uchar(row[x] * 3 / 10);
        }
        return image;
    }();
    struct Case
    {
        const char *name;
        QImage photo;
        int searchScale; // the face is searched on the photo made this many times smaller
    };
    const std::vector<Case> cases = {
        { "the portrait as it is, 512 pixels", portrait, 1 },
        { "3000 x 3000", portrait.scaled(3000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 4 },
        { "6000 x 4000, the face in the middle", framed(portrait, QSize(6000, 4000), 3600, QPoint(1200, 200)), 6 },
        { "mirrored", portrait.mirrored(true, false), 1 },
        { "turned 5 degrees", portrait.transformed(QTransform().rotate(5), Qt::SmoothTransformation), 1 },
        { "dark", dark, 1 },
        { "small in the frame, off the centre", framed(portrait, QSize(1600, 1200), 400, QPoint(1100, 700)), 1 },
    };
    dlib::frontal_face_detector faces = dlib::get_frontal_face_detector();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const dlib::array2d<dlib::rgb_pixel> image = toDlib(c.photo);
        const QImage searched
            = c.photo.scaled(c.photo.size() / c.searchScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const dlib::array2d<dlib::rgb_pixel> searchedImage = toDlib(searched);
        // The most certain face, as the landmark function takes it.
        std::vector<dlib::rect_detection> found;
        faces(searchedImage, found);
        ASSERT_FALSE(found.empty());
        const dlib::rectangle best = std::max_element(found.begin(), found.end(), [](const auto &a, const auto &b) {
            return a.detection_confidence < b.detection_confidence;
        })->rect;
        const dlib::rectangle box(best.left() * c.searchScale, best.top() * c.searchScale, best.right() * c.searchScale,
            best.bottom() * c.searchScale);

        const dlib::full_object_detection expected = (*s_dlib)(image, box);
        const std::vector<dlib::dpoint> unrounded = dlibUnroundedPoints(*s_fields, image, box);
        const QImage rgb = c.photo.convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(rgb.bytesPerLine(), 3 * rgb.width()); // rows packed, as the detector's decoded JPEG
        const FaceShapeModel::Image view { rgb.constBits(), rgb.width(), rgb.height() };
        const FaceShapeModel::Box faceBox { box.left(), box.top(), box.right(), box.bottom() };
        const std::vector<FaceShapeModel::Point> placed = built->place(view, faceBox, &problem);
        const std::vector<FaceShapeModel::Point> placedAgain = reread->place(view, faceBox, &problem);
        ASSERT_EQ(expected.num_parts(), 68u);
        ASSERT_EQ(placed.size(), 68u);
        ASSERT_EQ(placedAgain.size(), 68u);
        for (unsigned long i = 0; i < 68; ++i) {
            SCOPED_TRACE(i);
            // The unrounded points are dlib's predictor's before its rounding.
            EXPECT_EQ(dlib::point(unrounded[i]), expected.part(i));
            // The same leaves taken and added in the same order: the same floats.
            EXPECT_EQ(placed[i].x, unrounded[i].x());
            EXPECT_EQ(placed[i].y, unrounded[i].y());
            EXPECT_EQ(placedAgain[i].x, placed[i].x);
            EXPECT_EQ(placedAgain[i].y, placed[i].y);
        }
    }
}

// A small predictor of dlib's form: 5 parts, 2 cascades of 3 trees of 4 leaves, 6 feature pixels.
DlibFields smallPredictor()
{
    DlibFields fields;
    fields.meanShape.set_size(10);
    for (long k = 0; k < 10; ++k)
        fields.meanShape(k) = 0.1f + 0.08f * float(k);
    for (int cascade = 0; cascade < 2; ++cascade) {
        std::vector<dlib::impl::regression_tree> trees(3);
        for (int t = 0; t < 3; ++t) {
            for (unsigned long s = 0; s < 3; ++s)
                trees[t].splits.push_back({ s, (s + 1 + unsigned(t)) % 6, float(10 * t - 5) });
            for (int l = 0; l < 4; ++l) {
                dlib::matrix<float, 0, 1> leaf(10);
                for (long k = 0; k < 10; ++k)
                    leaf(k) = 0.001f * float((cascade + 1) * (l - 1) * (k % 3 - 1) + t);
                trees[t].leaf_values.push_back(leaf);
            }
        }
        fields.forests.push_back(trees);
        fields.anchors.push_back({ 0, 1, 2, 3, 4, 0 });
        std::vector<dlib::vector<float, 2>> deltas;
        for (int p = 0; p < 6; ++p)
            deltas.emplace_back(0.01f * float(p), -0.02f * float(p));
        fields.deltas.push_back(deltas);
    }
    return fields;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A little-endian 32-bit field of the compact file's header, set.
QByteArray withField(QByteArray bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(FaceShapeModelFileTest, ACompactFileCutDamagedOrOfAnotherModelIsRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("small.dat"));
    writeDlibFields(smallPredictor(), source);
    QString problem;
    std::optional<FaceShapeModel> model = FaceShapeModel::fromDlibFile(source, &problem);
    ASSERT_TRUE(model) << problem.toStdString();
    ASSERT_EQ(model->partCount(), 5u);
    model->setFaceDetectorBytes("a detector's bytes");
    const QString good = dir.filePath(QStringLiteral("small.lmxshape"));
    ASSERT_TRUE(model->writeCompactFile(good, source, &problem)) << problem.toStdString();
    const QByteArray bytes = readAll(good);
    ASSERT_GT(bytes.size(), 200);
    const std::optional<FaceShapeModel> reread = FaceShapeModel::fromCompactFile(good, source, &problem);
    ASSERT_TRUE(reread) << problem.toStdString();
    EXPECT_EQ(reread->faceDetectorBytes(), "a detector's bytes");

    const QString otherSource = dir.filePath(QStringLiteral("other.dat"));
    DlibFields other = smallPredictor();
    other.meanShape(0) = 0.5f;
    writeDlibFields(other, otherSource);

    // Header fields by offset: magic 0, version 8, parts 12, cascades 16, trees 20, leaves 24, pixels 28.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString source;
        QString message;
    };
    const std::vector<Case> cases = {
        { "empty", QByteArray(), source, QStringLiteral("is not a compact face shape model.") },
        { "cut in its header", bytes.left(40), source, QStringLiteral("is not a compact face shape model.") },
        { "cut in its contents", bytes.left(bytes.size() / 2), source,
            QStringLiteral("is cut off or has bytes it should not have.") },
        { "a byte short", bytes.left(bytes.size() - 1), source,
            QStringLiteral("is cut off or has bytes it should not have.") },
        { "a byte more", bytes + QByteArray(1, 'x'), source,
            QStringLiteral("is cut off or has bytes it should not have.") },
        { "another kind of file", QByteArray("PK\x03\x04") + bytes.mid(4), source,
            QStringLiteral("is not a compact face shape model.") },
        { "a later version", withField(bytes, 8, 2), source, QStringLiteral("is of version 2, not 1.") },
        { "a tree more a cascade than it holds", withField(bytes, 20, 4), source,
            QStringLiteral("is cut off or has bytes it should not have.") },
        { "four billion cascades", withField(bytes, 16, 0xFFFFFFFFu), source, QStringLiteral("has a damaged header.") },
        { "leaves not a power of two", withField(bytes, 24, 3), source, QStringLiteral("has a damaged header.") },
        { "a leaf damaged",
            [&bytes] {
                QByteArray damaged = bytes;
                damaged[damaged.size() - 30] = char(damaged[damaged.size() - 30] ^ 0x40);
                return damaged;
            }(),
            source, QStringLiteral("is damaged (its contents do not match their hash).") },
        { "made from another model", bytes, otherSource,
            QStringLiteral("was made from another model than ") + otherSource + QLatin1Char('.') },
        { "its model gone", bytes, dir.filePath(QStringLiteral("gone.dat")),
            QStringLiteral("has no model to stand for: ") },
    };
    const QString path = dir.filePath(QStringLiteral("case.lmxshape"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path, c.bytes));
        problem.clear();
        EXPECT_FALSE(FaceShapeModel::fromCompactFile(path, c.source, &problem));
        EXPECT_TRUE(problem.startsWith(path + QLatin1Char(' ') + c.message)) << problem.toStdString();
    }
}

TEST(FaceShapeModelFileTest, ADlibFileCutOrOfAnotherFormIsRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("model.dat"));
    const auto written = [&path](const std::function<void(DlibFields &)> &change, int version = 1) {
        DlibFields fields = smallPredictor();
        change(fields);
        writeDlibFields(fields, path, version);
        return readAll(path);
    };
    const QByteArray good = written([](DlibFields &) {});
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString message; // empty: dlib's own message
    };
    const std::vector<Case> cases = {
        { "cut in half", good.left(good.size() / 2), {} },
        { "cut after its version", good.left(1), {} },
        { "of another version", written([](DlibFields &) {}, 2),
            path + QStringLiteral(" is not a shape predictor of the version this program reads.") },
        { "no parts", written([](DlibFields &f) { f.meanShape.set_size(0); }),
            path + QStringLiteral(" is not a shape predictor this program reads: its mean shape.") },
        { "a leaf of another size", written([](DlibFields &f) { f.forests[1][2].leaf_values[3].set_size(4); }),
            path
                + QStringLiteral(
                    " is not a shape predictor this program reads: a leaf of another size than the shape.") },
        { "a split on a pixel it does not have", written([](DlibFields &f) { f.forests[0][1].splits[2].idx2 = 6; }),
            path + QStringLiteral(" is not a shape predictor this program reads: a split on no feature pixel.") },
        { "a pixel placed from a part it does not have", written([](DlibFields &f) { f.anchors[1][5] = 5; }),
            path
                + QStringLiteral(
                    " is not a shape predictor this program reads: a feature pixel placed from no part.") },
        { "a tree of another depth", written([](DlibFields &f) { f.forests[1][0].splits.pop_back(); }),
            path + QStringLiteral(" is not a shape predictor this program reads: trees of different depths.") },
        { "a cascade of fewer trees", written([](DlibFields &f) { f.forests[1].pop_back(); }),
            path + QStringLiteral(" is not a shape predictor this program reads: cascades of different sizes.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path, c.bytes));
        QString problem;
        EXPECT_FALSE(FaceShapeModel::fromDlibFile(path, &problem));
        if (c.message.isEmpty())
            EXPECT_FALSE(problem.isEmpty());
        else
            EXPECT_EQ(problem, c.message);
    }
}

// The points of the small predictor, placed by the compact model and by dlib's predictor, on a
// gradient where every feature pixel differs, and on a box partly outside the image (whose pixels
// dlib counts as black).
TEST(FaceShapeModelFileTest, TheSmallPredictorPlacesDlibsPointsInAndAtTheEdgeOfTheImage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("small.dat"));
    const DlibFields fields = smallPredictor();
    writeDlibFields(fields, source);
    QString problem;
    const std::optional<FaceShapeModel> model = FaceShapeModel::fromDlibFile(source, &problem);
    ASSERT_TRUE(model) << problem.toStdString();
    QImage gradient(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < gradient.height(); ++y) {
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixelColor(x, y, QColor(4 * x, 5 * y, (x * y) % 256));
    }
    const dlib::array2d<dlib::rgb_pixel> image = toDlib(gradient);
    const dlib::rectangle boxes[] = { dlib::rectangle(8, 6, 50, 40), dlib::rectangle(-20, 30, 30, 80) };
    for (const dlib::rectangle &box : boxes) {
        SCOPED_TRACE(box.left());
        const std::vector<dlib::dpoint> expected = dlibUnroundedPoints(fields, image, box);
        const std::vector<FaceShapeModel::Point> placed
            = model->place({ gradient.constBits(), gradient.width(), gradient.height() },
                { box.left(), box.top(), box.right(), box.bottom() }, &problem);
        ASSERT_EQ(placed.size(), expected.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].x, expected[i].x()) << i;
            EXPECT_EQ(placed[i].y, expected[i].y()) << i;
        }
    }
}

// The model reads its leaves from the compact file it was loaded from, and keeps that file open: a file
// put in its place changes nothing, the file cut where it stands is a failure with a message.
TEST(FaceShapeModelFileTest, AModelReadFromItsFileFailsWithAMessageWhenTheFileIsCutUnderIt)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("small.dat"));
    writeDlibFields(smallPredictor(), source);
    QString problem;
    const std::optional<FaceShapeModel> fromDlib = FaceShapeModel::fromDlibFile(source, &problem);
    ASSERT_TRUE(fromDlib) << problem.toStdString();
    const QString path = dir.filePath(QStringLiteral("small.lmxshape"));
    ASSERT_TRUE(fromDlib->writeCompactFile(path, source, &problem)) << problem.toStdString();
    QImage grey(32, 32, QImage::Format_RGB888);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixelColor(x, y, QColor(7 * x, 7 * y, 0));
    }
    const FaceShapeModel::Image image { grey.constBits(), grey.width(), grey.height() };
    const FaceShapeModel::Box box { 2, 2, 29, 29 };
    const std::vector<FaceShapeModel::Point> expected = fromDlib->place(image, box, &problem);
    ASSERT_EQ(expected.size(), 5u);

    struct Case
    {
        const char *name;
        std::function<void()> change;
        bool places;
    };
    const std::vector<Case> cases = {
        { "another file put in its place",
            [&] {
                ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("other")), QByteArray(100, 'x')));
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("other")), path));
            },
            true },
        { "the file cut where it stands", [&] { ASSERT_TRUE(QFile::resize(path, 100)); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fromDlib->writeCompactFile(path, source, &problem)) << problem.toStdString();
        const std::optional<FaceShapeModel> model = FaceShapeModel::fromCompactFile(path, source, &problem);
        ASSERT_TRUE(model) << problem.toStdString();
        c.change();
        problem.clear();
        const std::vector<FaceShapeModel::Point> placed = model->place(image, box, &problem);
        if (c.places) {
            ASSERT_EQ(placed.size(), expected.size()) << problem.toStdString();
            for (std::size_t i = 0; i < placed.size(); ++i) {
                EXPECT_EQ(placed[i].x, expected[i].x) << i;
                EXPECT_EQ(placed[i].y, expected[i].y) << i;
            }
        } else {
            EXPECT_TRUE(placed.empty());
            EXPECT_TRUE(problem.startsWith(QStringLiteral("The compact face shape model cannot be read any more")))
                << problem.toStdString();
        }
    }
}

lmcloud::LocalBackend::CallReply detectOnce(FaceLandmarkDetector &detector, const QJsonObject &request)
{
    std::promise<lmcloud::LocalBackend::CallReply> reply;
    detector.detect(request, [&reply](lmcloud::LocalBackend::CallReply answer) { reply.set_value(std::move(answer)); });
    std::future<lmcloud::LocalBackend::CallReply> answer = reply.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    return answer.get();
}

// The detector reads the compact file when it can and dlib's file when not, with the same landmarks.
TEST(FaceLandmarkDetectorModelFormTest, ACompactFileMissingOrCutLeavesTheDetectorOnDlibsFileWithTheSameLandmarks)
{
    ASSERT_TRUE(debianDataInstalled());
    const QString built = FaceLandmarkDetector::defaultCompactModelPath();
    ASSERT_TRUE(QFileInfo(built).isFile()) << "the build makes " << built.toStdString();
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.lmxshape"));
    ASSERT_TRUE(writeAll(cut, readAll(built).left(1 << 20)));
    const QJsonObject request { { QStringLiteral("imageData"),
        QString::fromLatin1(jpegBytes(QImage(kPortrait)).toBase64()) } };
    struct Case
    {
        const char *name;
        QString compactPath;
        bool compact;
    };
    const std::vector<Case> cases = {
        { "the build's compact file", built, true },
        { "no compact file", dir.filePath(QStringLiteral("none.lmxshape")), false },
        { "a compact file cut off", cut, false },
    };
    std::optional<QJsonValue> first;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaceLandmarkDetector detector(
            QString {}, FaceLandmarkDetector::kModelIdleLimit, [](std::chrono::milliseconds, auto) {}, c.compactPath);
        const lmcloud::LocalBackend::CallReply reply = detectOnce(detector, request);
        ASSERT_EQ(reply.code, lmcloud::kOk) << reply.message.toStdString();
        const QJsonObject face = reply.data.toObject();
        ASSERT_TRUE(face.value(QStringLiteral("hasFace")).toBool());
        EXPECT_TRUE(detector.modelHeld());
        EXPECT_EQ(detector.modelHeldCompact(), c.compact);
        if (!first)
            first = face.value(QStringLiteral("landmarks"));
        EXPECT_EQ(face.value(QStringLiteral("landmarks")), *first);
    }
}

} // namespace
