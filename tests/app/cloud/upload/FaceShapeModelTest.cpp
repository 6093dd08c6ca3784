// The compact shape model against dlib's own 68-point predictor on the portrait made into photos of
// several kinds, the compact file against damage, and the landmark detector's choice between the
// compact file and dlib's.

#include "FaceLandmarkTestSupport.h"

#include "reference/DlibShapeReference.h"

#include "backend/FaceShapeModel.h"

#include <QFile>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <vector>

using namespace facetest;
using lmcloud::FaceLandmarkDetector;
using lmcloud::FaceShapeModel;

namespace {

// The view borrows the pixels of `rgb` without copying them, so the QImage must outlive the
// placing that reads them. It is given no row stride, which is why the rows must be packed. QImage
// aligns its rows to 4 bytes: 64 pixels take 192 bytes and pass, while 50 pixels would take 152
// bytes instead of 150 and fail the check.
FaceShapeModel::Image viewOf(const QImage &rgb)
{
    // Rows packed, as the detector's decoded JPEG.
    EXPECT_EQ(rgb.format(), QImage::Format_RGB888);
    EXPECT_EQ(rgb.bytesPerLine(), 3 * rgb.width());
    return FaceShapeModel::Image { rgb.constBits(), rgb.width(), rgb.height() };
}

// The edges go over unchanged, as left, top, right and bottom, so that both predictors start from
// the same rectangle. A different order or a width in place of an edge would show up as differing
// points.
FaceShapeModel::Box boxOf(const dlibref::Box &box)
{
    return FaceShapeModel::Box { box.left, box.top, box.right, box.bottom };
}

// The portrait drawn at `side` pixels on a grey frame of `frame`, its top left at `at`.
QImage framed(const QImage &portrait, const QSize &frame, int side, const QPoint &at)
{
    QImage photo(frame, QImage::Format_RGB888);
    // A new QImage has uninitialised pixels, so the fill must come before the drawing; otherwise
    // the area around the portrait would be undefined.
    photo.fill(QColor(120, 124, 130));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The portrait is scaled to the target rectangle whatever its own size: a `side` of 3600 at
    // (1200, 200) covers columns 1200 to 4799 and rows 200 to 3799 of the frame.
    painter.drawImage(QRect(at, QSize(side, side)), portrait);
    return photo;
}

class FaceShapeModelTest : public ::testing::Test
{
protected:
    // Runs once, before the suite's tests. Without the installed data s_dlib stays null, and SetUp
    // then fails with a fatal assertion, so the test body that dereferences the pointer does not
    // run.
    static void SetUpTestSuite()
    {
        if (debianDataInstalled())
            s_dlib = std::make_unique<dlibref::Predictor>(FaceLandmarkDetector::defaultModelPath());
    }
    // Releases the predictor at the end of the suite instead of leaving it to static destruction
    // at program exit.
    static void TearDownTestSuite() { s_dlib.reset(); }

    void SetUp() override { ASSERT_TRUE(debianDataInstalled()); }

    static std::unique_ptr<dlibref::Predictor> s_dlib;
};

std::unique_ptr<dlibref::Predictor> FaceShapeModelTest::s_dlib;

// The comparison is a chain: dlib's rounded points confirm the reference's unrounded ones, these
// are compared with the points of the build's compact file, and those in turn with the points of a
// rewritten copy. A break in one link tells which step went wrong.
TEST_F(FaceShapeModelTest, PlacesExactlyThePointsOfDlibsPredictorAndKeepsItsLeavesInTheFile)
{
    const QString compactPath = FaceLandmarkDetector::defaultCompactModelPath();
    // Checked apart from the loading below, so that a build which made no compact file is reported
    // as that and not as a file the loader refused.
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
    // The directory is declared before `reread`, so the model that reads from this file is
    // destroyed first and the directory with the file is removed after it.
    const QString rewritten = dir.filePath(QStringLiteral("again.lmxshape"));
    ASSERT_TRUE(built->writeCompactFile(rewritten, FaceLandmarkDetector::defaultModelPath(), &problem))
        << problem.toStdString();
    const std::optional<FaceShapeModel> reread
        = FaceShapeModel::fromCompactFile(rewritten, FaceLandmarkDetector::defaultModelPath(), &problem);
    ASSERT_TRUE(reread) << problem.toStdString();

    const QImage portrait(kPortrait);
    ASSERT_FALSE(portrait.isNull());
    // Keeps three tenths of each channel, with integer division dropping the fraction: 200 becomes
    // 60, 255 becomes 76. The inner loop stops at 3 * width because a row may end in padding
    // bytes. scanLine detaches the image from shared data, so `portrait` keeps its brightness for
    // the other cases.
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
    // The scale shrinks just the photo the reference searches for the face: 3000 pixels by 4 gives
    // 750, 6000 by 6 gives 1000. The points are still placed on the photo at its full size.
    const std::vector<Case> cases = {
        { "the portrait as it is, 512 pixels", portrait, 1 },
        { "3000 x 3000", portrait.scaled(3000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 4 },
        { "6000 x 4000, the face in the middle", framed(portrait, QSize(6000, 4000), 3600, QPoint(1200, 200)), 6 },
        { "mirrored", portrait.mirrored(true, false), 1 },
        { "turned 5 degrees", portrait.transformed(QTransform().rotate(5), Qt::SmoothTransformation), 1 },
        { "dark", dark, 1 },
        { "small in the frame, off the centre", framed(portrait, QSize(1600, 1200), 400, QPoint(1100, 700)), 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The box is found once and handed to both predictors, so a difference in the points can
        // come from the placing and not from the face search.
        const std::optional<dlibref::Box> box = dlibref::mostCertainFace(c.photo, c.searchScale);
        ASSERT_TRUE(box);
        const std::vector<std::pair<long, long>> expected = s_dlib->points(c.photo, *box);
        const std::vector<dlibref::Point> unrounded = s_dlib->unroundedPoints(c.photo, *box);
        // Named, not a temporary, because both views below point into its pixels.
        const QImage rgb = c.photo.convertToFormat(QImage::Format_RGB888);
        const std::vector<FaceShapeModel::Point> placed = built->place(viewOf(rgb), boxOf(*box), &problem);
        const std::vector<FaceShapeModel::Point> placedAgain = reread->place(viewOf(rgb), boxOf(*box), &problem);
        // The sizes are fatal assertions, since the loop indexes all four vectors up to 67.
        // `place` returns an empty vector when it fails, which would otherwise be read out of
        // bounds.
        ASSERT_EQ(expected.size(), 68u);
        ASSERT_EQ(unrounded.size(), 68u);
        ASSERT_EQ(placed.size(), 68u);
        ASSERT_EQ(placedAgain.size(), 68u);
        for (std::size_t i = 0; i < 68; ++i) {
            SCOPED_TRACE(i);
            // The unrounded points are dlib's predictor's before its rounding.
            EXPECT_EQ(std::lround(std::floor(unrounded[i].x + 0.5)), expected[i].first);
            // Adding 0.5 and taking the floor rounds halves upward, also below zero: 10.5 gives 11
            // and -10.5 gives -10, where std::lround alone would give -11. After the floor, lround
            // merely turns a whole number into an integer.
            EXPECT_EQ(std::lround(std::floor(unrounded[i].y + 0.5)), expected[i].second);
            // The same leaves taken and added in the same order: the same floats.
            EXPECT_EQ(placed[i].x, unrounded[i].x);
            // Exact equality is meant here. A tolerance would let a changed order of additions
            // pass, as that can alter the last bits of a float sum.
            EXPECT_EQ(placed[i].y, unrounded[i].y);
            EXPECT_EQ(placedAgain[i].x, placed[i].x);
            EXPECT_EQ(placedAgain[i].y, placed[i].y);
        }
    }
}

// A file that cannot be opened gives the same empty array as an empty file, so callers that need
// the contents must check the size themselves.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held and reports a short write as failure. The file is closed when the
// function returns, so a loader called afterwards finds the bytes on disk.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A little-endian 32-bit field of the compact file's header, set.
QByteArray withField(QByteArray bytes, int offset, quint32 value)
{
    // The array came in by value, so the caller's bytes stay as they are. The lowest byte goes
    // first: a value of 4 at offset 20 writes 4, 0, 0, 0 to offsets 20 to 23. The array must reach
    // at least to offset + 3.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Starts from one good file and spoils it in a different way for each case. The expected texts
// also fix which complaint is given: a shortened file is reported as cut off and not as a hash
// mismatch, and an impossible cascade count as a damaged header and not as missing bytes.
TEST(FaceShapeModelFileTest, ACompactFileCutDamagedOrOfAnotherModelIsRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("small.dat"));
    dlibref::writeSmallPredictor(source, dlibref::SmallPredictor::Sound);
    QString problem;
    std::optional<FaceShapeModel> model = FaceShapeModel::fromDlibFile(source, &problem);
    ASSERT_TRUE(model) << problem.toStdString();
    ASSERT_EQ(model->partCount(), 5u);
    // Set before the file is written, so that the comparison after rereading shows these bytes
    // make the round trip too.
    model->setFaceDetectorBytes("a detector's bytes");
    const QString good = dir.filePath(QStringLiteral("small.lmxshape"));
    ASSERT_TRUE(model->writeCompactFile(good, source, &problem)) << problem.toStdString();
    const QByteArray bytes = readAll(good);
    // Guards the cases below: it makes the cut at 40 bytes a real cut, and keeps the header
    // offsets and the byte 30 from the end inside the array. It also catches a failed read, which
    // gives an empty array.
    ASSERT_GT(bytes.size(), 200);
    const std::optional<FaceShapeModel> reread = FaceShapeModel::fromCompactFile(good, source, &problem);
    ASSERT_TRUE(reread) << problem.toStdString();
    EXPECT_EQ(reread->faceDetectorBytes(), "a detector's bytes");

    const QString otherSource = dir.filePath(QStringLiteral("other.dat"));
    dlibref::writeSmallPredictor(otherSource, dlibref::SmallPredictor::AnotherMeanShape);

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
                // Flipping one bit changes the byte whatever its value was and leaves the length
                // alone, so the size checks still pass and the hash has to catch it. Writing a
                // fixed value could by chance leave the byte unchanged.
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
        // Cleared for each case, so that a message left by the case before cannot satisfy the
        // check.
        problem.clear();
        EXPECT_FALSE(FaceShapeModel::fromCompactFile(path, c.source, &problem));
        // The start is compared, not the whole, because the case of the missing model expects a
        // text that ends in a colon and leaves open what follows it.
        EXPECT_TRUE(problem.startsWith(path + QLatin1Char(' ') + c.message)) << problem.toStdString();
    }
}

TEST(FaceShapeModelFileTest, ADlibFileCutOrOfAnotherFormIsRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("model.dat"));
    // Writes the given form to the shared path and takes its bytes back into memory. The case list
    // is therefore complete before the loop begins to overwrite the same file.
    const auto written = [&path](dlibref::SmallPredictor form) {
        dlibref::writeSmallPredictor(path, form);
        return readAll(path);
    };
    using dlibref::SmallPredictor;
    const QByteArray good = written(SmallPredictor::Sound);
    const QString unread = path + QStringLiteral(" is not a shape predictor this program reads: ");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString message; // empty: dlib's own message
    };
    const std::vector<Case> cases = {
        { "cut in half", good.left(good.size() / 2), {} },
        { "cut after its version", good.left(1), {} },
        { "of another version", written(SmallPredictor::OfVersion2),
            path + QStringLiteral(" is not a shape predictor of the version this program reads.") },
        { "no parts", written(SmallPredictor::NoParts), unread + QStringLiteral("its mean shape.") },
        { "a leaf of another size", written(SmallPredictor::LeafOfAnotherSize),
            unread + QStringLiteral("a leaf of another size than the shape.") },
        { "a split on a pixel it does not have", written(SmallPredictor::SplitOnAMissingPixel),
            unread + QStringLiteral("a split on no feature pixel.") },
        { "a pixel placed from a part it does not have", written(SmallPredictor::PixelFromAMissingPart),
            unread + QStringLiteral("a feature pixel placed from no part.") },
        { "a tree of another depth", written(SmallPredictor::TreeOfAnotherDepth),
            unread + QStringLiteral("trees of different depths.") },
        { "a cascade of fewer trees", written(SmallPredictor::CascadeOfFewerTrees),
            unread + QStringLiteral("cascades of different sizes.") },
        // Refused before anything is made to the size its first tree claims.
        { "a first tree that claims the largest forest", written(SmallPredictor::FirstTreeClaimingTheLargestForest),
            unread + QStringLiteral("trees of different depths.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path, c.bytes));
        QString problem;
        // Refusal means both an empty optional and a message. For the two cut files the wording is
        // dlib's, so the test asks just that there is one; the other cases must match to the last
        // character.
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
    dlibref::writeSmallPredictor(source, dlibref::SmallPredictor::Sound);
    QString problem;
    const std::optional<FaceShapeModel> model = FaceShapeModel::fromDlibFile(source, &problem);
    ASSERT_TRUE(model) << problem.toStdString();
    QImage gradient(64, 48, QImage::Format_RGB888);
    // Red reaches 4 * 63 = 252 and green 5 * 47 = 235, so both fit a channel without wrapping;
    // blue is reduced modulo 256, as 63 * 47 = 2961 would be out of range.
    for (int y = 0; y < gradient.height(); ++y) {
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixelColor(x, y, QColor(4 * x, 5 * y, (x * y) % 256));
    }
    // The first box lies inside the 64 x 48 image. The second starts 20 pixels left of it and ends
    // at row 80, below the last row, 47.
    const dlibref::Box boxes[] = { { 8, 6, 50, 40 }, { -20, 30, 30, 80 } };
    for (const dlibref::Box &box : boxes) {
        SCOPED_TRACE(box.left);
        const std::vector<dlibref::Point> expected = dlibref::smallPredictorPoints(gradient, box);
        const std::vector<FaceShapeModel::Point> placed = model->place(viewOf(gradient), boxOf(box), &problem);
        ASSERT_EQ(placed.size(), expected.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].x, expected[i].x) << i;
            EXPECT_EQ(placed[i].y, expected[i].y) << i;
        }
    }
}

// The model reads its leaves from the compact file it was loaded from, and keeps that file open: a file
// put in its place changes nothing, the file cut where it stands is a failure with a message.
TEST(FaceShapeModelFileTest, AModelReadFromItsFileFailsWithAMessageWhenTheFileIsCutUnderIt)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("small.dat"));
    dlibref::writeSmallPredictor(source, dlibref::SmallPredictor::Sound);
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
    // These points come from the model read from dlib's file, so what the cases do to the compact
    // file cannot change what is expected.
    const std::vector<FaceShapeModel::Point> expected = fromDlib->place(image, box, &problem);
    ASSERT_EQ(expected.size(), 5u);

    // `change` is run after the model has been loaded and before it places; `places` tells whether
    // placing must still succeed.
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
                // The old file is removed first because QFile::rename does not overwrite an
                // existing one. On POSIX systems removing takes away the name alone, and a file
                // still open keeps its contents. QFile::resize in the next case shortens the very
                // file the model has open.
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("other")), path));
            },
            true },
        { "the file cut where it stands", [&] { ASSERT_TRUE(QFile::resize(path, 100)); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, since the case before left a replaced file at this path.
        ASSERT_TRUE(fromDlib->writeCompactFile(path, source, &problem)) << problem.toStdString();
        const std::optional<FaceShapeModel> model = FaceShapeModel::fromCompactFile(path, source, &problem);
        ASSERT_TRUE(model) << problem.toStdString();
        // A fatal assertion inside the lambda returns from the lambda and not from the test, so
        // after a failed change the placing below still runs and may report a second failure.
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
    // The callback refers to the local promise, so this function must not return before it has
    // run; get() below holds it here until then. The promise keeps the answer whether it comes
    // during the call or later from another thread, but it takes one answer alone: a second
    // set_value would throw.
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
    // Keeps the first 1,048,576 bytes, so the file still has its beginning but lacks most of its
    // leaves.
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
        // A new detector for each case, so that no model is carried over from the one before. The
        // callback passed here ignores both its arguments and so runs nothing it is given; the
        // model is expected to be still held after the reply.
        FaceLandmarkDetector detector(
            QString {}, FaceLandmarkDetector::kModelIdleLimit, [](std::chrono::milliseconds, auto) {}, c.compactPath);
        const lmcloud::LocalBackend::CallReply reply = detectOnce(detector, request);
        ASSERT_EQ(reply.code, lmcloud::kOk) << reply.message.toStdString();
        const QJsonObject face = reply.data.toObject();
        ASSERT_TRUE(face.value(QStringLiteral("hasFace")).toBool());
        EXPECT_TRUE(detector.modelHeld());
        // Equal landmarks alone could not tell the two forms apart, so the detector is also asked
        // which one it loaded.
        EXPECT_EQ(detector.modelHeldCompact(), c.compact);
        // The first case supplies the landmarks the later ones are compared with, so the build's
        // compact file has to stay at the head of the list for the comparison to be between the
        // two forms.
        if (!first)
            first = face.value(QStringLiteral("landmarks"));
        EXPECT_EQ(face.value(QStringLiteral("landmarks")), *first);
    }
}

} // namespace
