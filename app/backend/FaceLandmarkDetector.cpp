// The only translation unit that includes dlib: its detector and shape predictor are templates that
// take long to compile, so nothing else sees them.
#include <dlib/array2d.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/pixel.h>

#include "backend/FaceLandmarkDetector.h"

#include "backend/FaceShapeModel.h"
#include "backend/JpegImage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <sstream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lmcloud {

namespace {

// Answers a face landmark request: decodes its JPEG image, loads the model if none is held, finds
// the faces, places 68 points on the most certain one and builds the JSON reply. detect() numbers
// each request and queues it on the detector's thread, where State::answer does the work. The
// queued jobs share State, so it outlives the detector while one of them remains. The model is
// loaded, used and released on that thread, and atomics mirror its presence for callers elsewhere.
// Each queued request also arms a delayed release, which frees the model unless a later request
// was answered meanwhile.
Q_LOGGING_CATEGORY(landmarkLog, "lmx")

using CallReply = LocalBackend::CallReply;

// The groups of the 68-point face markup as the reply names them; "left" and "right" are the sides of
// the photo.
struct LandmarkGroup
{
    const char *name;
    unsigned long first;
    unsigned long count;
};

// The ranges join without gap or overlap, from 0 up to 60 + 8 = 68. describeFace indexes the
// placed points with them unchecked, so a range that ran past kMarkupPoints would read beyond the
// points.
const LandmarkGroup kLandmarkGroups[] = {
    { "jawline", 0, 17 },
    { "left_eyebrow", 17, 5 },
    { "right_eyebrow", 22, 5 },
    { "nose_bridge", 27, 4 },
    { "nose_base", 31, 5 },
    { "left_eye", 36, 6 },
    { "right_eye", 42, 6 },
    { "mouth_outer", 48, 12 },
    { "mouth_inner", 60, 8 },
};

// Both ways of loading refuse a model with another number of points, and answer() tests the count
// again on what place() returns.
constexpr unsigned long kMarkupPoints = 68;

struct Model
{
    dlib::frontal_face_detector detector;
    FaceShapeModel shape;
    // Copied to State::heldCompact after a load, so that other threads can ask without touching
    // the model.
    bool compact = false;
};

void trimHeap()
{
#if defined(__GLIBC__)
    // The models are many blocks: without a trim most of them stay in the heap's free lists and the
    // memory never leaves the process.
    malloc_trim(0);
#endif
}

// The compact file when it was made from the model at `path` and reads whole, else nothing (and why in
// the log: the caller reads dlib's file instead).
std::unique_ptr<Model> loadCompactModel(const QString &compactPath, const QString &path)
{
    // Having no compact file is an ordinary case and logs nothing; a file that is there but
    // refused ends in the warning below.
    if (compactPath.isEmpty() || !QFileInfo(compactPath).isFile())
        return nullptr;
    QString problem;
    std::optional<FaceShapeModel> shape = FaceShapeModel::fromCompactFile(compactPath, path, &problem);
    // An empty detector section is refused here because the compact file is the source of both
    // parts of the model: nothing below would make a detector in its place.
    if (shape && (shape->partCount() != kMarkupPoints || shape->faceDetectorBytes().empty())) {
        problem = QStringLiteral("%1 holds no face detector or another markup.").arg(compactPath);
        shape.reset();
    }
    if (shape) {
        try {
            auto model = std::make_unique<Model>();
            std::istringstream detector(shape->faceDetectorBytes());
            dlib::deserialize(model->detector, detector);
            // The detector is built by now, so its serialized bytes are dropped before the shape
            // moves into the model that stays in memory.
            shape->setFaceDetectorBytes({});
            model->shape = std::move(*shape);
            model->compact = true;
            return model;
        } catch (const std::exception &error) {
            problem = QStringLiteral("%1 holds a face detector that cannot be read: %2")
                          .arg(compactPath, QString::fromUtf8(error.what()).trimmed());
        }
    }
    qCWarning(landmarkLog).noquote() << "The compact face landmark model is not used:" << problem;
    return nullptr;
}

CallReply refusal(int code, const QString &message)
{
    return CallReply { code, message, QJsonValue() };
}

CallReply shuttingDown()
{
    return refusal(kUnavailable, QStringLiteral("The back-end is shutting down."));
}

// Returns nothing on success and the refusal otherwise. *loaded is set on success only, so after a
// failure State::model is still null and the next request tries again.
std::optional<CallReply> loadModel(const QString &path, const QString &compactPath, std::unique_ptr<Model> *loaded)
{
    // dlib's file must be there even if the compact one will be used, because the compact file is
    // checked against its size and contents.
    if (!QFileInfo(path).isFile())
        return refusal(kFailedPrecondition, QStringLiteral("The face landmark model is missing: %1").arg(path));
    if (std::unique_ptr<Model> compact = loadCompactModel(compactPath, path)) {
        *loaded = std::move(compact);
        return std::nullopt;
    }
    QString problem;
    std::optional<FaceShapeModel> shape = FaceShapeModel::fromDlibFile(path, &problem);
    // Reading dlib's file leaves its float leaves in the heap's free lists.
    trimHeap();
    if (!shape) {
        return refusal(kInternal, QStringLiteral("The face landmark model %1 cannot be read: %2").arg(path, problem));
    }
    if (shape->partCount() != kMarkupPoints) {
        return refusal(kInternal,
            QStringLiteral("The face landmark model %1 places %2 points, not %3.")
                .arg(path)
                .arg(shape->partCount())
                .arg(kMarkupPoints));
    }
    try {
        auto model = std::make_unique<Model>();
        // fromDlibFile brings no detector bytes, so on this path the detector comes from the
        // library.
        model->detector = dlib::get_frontal_face_detector();
        model->shape = std::move(*shape);
        *loaded = std::move(model);
        return std::nullopt;
    } catch (const std::exception &error) {
        return refusal(
            kInternal, QStringLiteral("The face detector cannot be made: %1").arg(QString::fromUtf8(error.what())));
    }
}

// array2d takes rows before columns. The source pointer runs straight through the image, so this
// needs packed RGB without padding between rows: pixel (x, y) is read at 3 * (y * width + x).
dlib::array2d<dlib::rgb_pixel> toDlibImage(const JpegImage &image)
{
    dlib::array2d<dlib::rgb_pixel> result(image.height, image.width);
    const std::uint8_t *source = image.rgb.data();
    for (long row = 0; row < result.nr(); ++row) {
        for (long column = 0; column < result.nc(); ++column, source += 3)
            result[row][column] = dlib::rgb_pixel(source[0], source[1], source[2]);
    }
    return result;
}

// dlib's rounding of a point to its pixel
long toPixel(double coordinate)
{
    // floor keeps the rounding even across zero: -0.7 gives floor(-0.2) = -1, where a plain cast
    // of -0.2 would give 0. Negative values do occur, since points are not clamped to the image.
    return long(std::floor(coordinate + 0.5));
}

QJsonObject describeFace(
    const dlib::rectangle &box, const std::vector<FaceShapeModel::Point> &shape, std::size_t faceCount)
{
    // The detector's box is tight around the eyes and mouth; the face's box also holds the chin and brows.
    long left = box.left();
    long top = box.top();
    // dlib's right and bottom are the last pixels inside the box; adding 1 makes them edges, so
    // 199 becomes 200. Points get the same 1 below: a chin pixel at y = 230 moves the bottom to
    // 231.
    long right = box.right() + 1;
    long bottom = box.bottom() + 1;
    QJsonObject landmarks;
    for (const LandmarkGroup &group : kLandmarkGroups) {
        QJsonArray points;
        for (unsigned long i = group.first; i < group.first + group.count; ++i) {
            const long x = toPixel(shape[i].x);
            const long y = toPixel(shape[i].y);
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
            points.append(QJsonArray { qint64(x), qint64(y) });
        }
        landmarks.insert(QLatin1String(group.name), points);
    }
    const QString message = faceCount == 1
        ? QStringLiteral("1 face found.")
        : QStringLiteral("%1 faces found; the landmarks are those of the most certain one.").arg(faceCount);
    return QJsonObject {
        { QStringLiteral("success"), true },
        { QStringLiteral("hasFace"), true },
        { QStringLiteral("boundingBox"),
            QJsonObject { { QStringLiteral("left"), qint64(left) }, { QStringLiteral("top"), qint64(top) },
                { QStringLiteral("right"), qint64(right) }, { QStringLiteral("bottom"), qint64(bottom) } } },
        { QStringLiteral("landmarks"), landmarks },
        { QStringLiteral("message"), message },
    };
}

} // namespace

struct FaceLandmarkDetector::State
{
    QString modelPath;
    QString compactModelPath;
    // Set by the destructor's thread and read on the detector's thread before each answer.
    std::atomic<bool> stopping { false };
    std::atomic<std::uint64_t> requests { 0 }; // numbers the requests as they come
    std::uint64_t lastAnswered = 0; // the detector's thread only
    std::atomic<int> loads { 0 };
    // This and heldCompact repeat what `model` says for other threads, so every place that sets or
    // resets the model must update both.
    std::atomic<bool> held { false };
    std::atomic<bool> heldCompact { false };
    std::unique_ptr<Model> model; // the detector's thread only

    CallReply answer(const QJsonValue &data);
    void releaseIfIdle(std::uint64_t request);
};

void FaceLandmarkDetector::State::releaseIfIdle(std::uint64_t request)
{
    // With a limit of 3 minutes and requests 1 and 2 a minute apart, the release of request 1
    // comes at minute 3, finds lastAnswered at 2 and does nothing; that of request 2 frees the
    // model at minute 4. A null model means a load failed or the model was already dropped.
    if (!model || request != lastAnswered)
        return; // a later request was answered, and armed its own release
    model.reset();
    trimHeap();
    held = false;
    heldCompact = false;
}

// Checks the request and decodes the image before it looks at the model, so that a bad request
// never costs a load.
CallReply FaceLandmarkDetector::State::answer(const QJsonValue &data)
{
    const QJsonValue imageData = data.toObject().value(QStringLiteral("imageData"));
    if (!imageData.isString())
        return refusal(kInvalidArgument, QStringLiteral("The request carries no image (imageData)."));
    // toLatin1 turns characters outside Latin-1 into '?', which is not in the Base64 alphabet, so
    // such text is refused too and not decoded in part.
    const QByteArray::FromBase64Result bytes
        = QByteArray::fromBase64Encoding(imageData.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return refusal(kInvalidArgument, QStringLiteral("The image data is not Base64 text."));
    JpegImage::Status status = JpegImage::Status::Decoded;
    QString problem;
    const JpegImage jpeg = JpegImage::decode(*bytes, JpegImage::kMaxPixels, &status, &problem);
    if (status != JpegImage::Status::Decoded)
        return refusal(kInvalidArgument, problem);
    if (!model) {
        if (std::optional<CallReply> failure = loadModel(modelPath, compactModelPath, &model))
            return *failure;
        // Counts loads that succeeded; a failed one has returned above.
        ++loads;
        held = true;
        heldCompact = model->compact;
    }
    try {
        const dlib::array2d<dlib::rgb_pixel> image = toDlibImage(jpeg);
        std::vector<dlib::rect_detection> faces;
        model->detector(image, faces);
        if (faces.empty()) {
            // No face is a successful answer, not a refusal: the code is kOk and hasFace tells the
            // caller.
            return CallReply { kOk, QString(),
                QJsonObject { { QStringLiteral("success"), true }, { QStringLiteral("hasFace"), false },
                    { QStringLiteral("message"), QStringLiteral("No face found.") } } };
        }
        // The list is not empty here, so best can be dereferenced. Of equally certain faces
        // max_element takes the first.
        const auto best = std::max_element(
            faces.begin(), faces.end(), [](const dlib::rect_detection &a, const dlib::rect_detection &b) {
                return a.detection_confidence < b.detection_confidence;
            });
        QString problem;
        const std::vector<FaceShapeModel::Point> shape
            = model->shape.place(FaceShapeModel::Image { jpeg.rgb.data(), long(jpeg.width), long(jpeg.height) },
                FaceShapeModel::Box { best->rect.left(), best->rect.top(), best->rect.right(), best->rect.bottom() },
                &problem);
        // place() returns no points when a leaf cannot be read from the compact file. This check
        // also guards the fixed group ranges in describeFace.
        if (shape.size() != kMarkupPoints) {
            // The compact file went bad under the model: the next request loads afresh.
            model.reset();
            trimHeap();
            held = false;
            heldCompact = false;
            return refusal(kInternal, QStringLiteral("Face detection failed: %1").arg(problem));
        }
        return CallReply { kOk, QString(), describeFace(best->rect, shape, faces.size()) };
    } catch (const std::exception &error) {
        // The model is kept after an exception; only a failed placement drops it.
        return refusal(kInternal, QStringLiteral("Face detection failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

FaceLandmarkDetector::FaceLandmarkDetector(const QString &modelPath, std::chrono::milliseconds modelIdleLimit,
    IdleTimer idleTimer, const QString &compactModelPath)
    : m_state(std::make_shared<State>())
    , m_idleLimit(modelIdleLimit)
    , m_idleTimer(std::move(idleTimer))
{
    m_state->modelPath = modelPath.isEmpty() ? defaultModelPath() : modelPath;
    m_state->compactModelPath = compactModelPath;
}

FaceLandmarkDetector::~FaceLandmarkDetector()
{
    // The flag must be up before the thread is stopped, so that requests still queued are answered
    // with the shutdown refusal and run no detection.
    m_state->stopping = true;
    m_thread.stop();
}

QString FaceLandmarkDetector::defaultModelPath()
{
    return QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
}

QString FaceLandmarkDetector::defaultCompactModelPath()
{
    return FaceShapeModel::builtCompactFilePath();
}

void FaceLandmarkDetector::detect(const QJsonValue &data, std::function<void(LocalBackend::CallReply)> done)
{
    // The state travels with each request: a detector destroyed on its own thread leaves it to them.
    const std::uint64_t request = ++m_state->requests;
    // `done` is captured by copy, because the branch below still needs it when the thread takes no
    // more work.
    const bool posted = m_thread.post([state = m_state, data, done, request] {
        // Noted before the answer and whatever its outcome, so a refused request also puts off the
        // release of the model.
        state->lastAnswered = request;
        done(state->stopping ? shuttingDown() : state->answer(data));
    });
    if (!posted) {
        // Here the callback runs on the caller's thread, before detect() returns; otherwise it
        // runs on the detector's thread.
        done(shuttingDown());
        return;
    }
    // Armed when the request is queued, not when it is answered, so the idle limit also covers the
    // time spent waiting and detecting.
    armModelRelease(request);
}

int FaceLandmarkDetector::modelLoads() const
{
    return m_state->loads.load();
}

bool FaceLandmarkDetector::modelHeld() const
{
    return m_state->held.load();
}

bool FaceLandmarkDetector::modelHeldCompact() const
{
    return m_state->heldCompact.load();
}

// The release job holds the state and not the detector, and runs on the detector's thread
// whichever timer starts it, because the model may be touched only there.
void FaceLandmarkDetector::armModelRelease(std::uint64_t request)
{
    auto release = [state = m_state, request] { state->releaseIfIdle(request); };
    // An outside timer may fire on any thread, so its callback merely posts the release. It
    // captures `this`, which is why such a timer must not fire once the detector is gone.
    if (m_idleTimer)
        m_idleTimer(m_idleLimit, [this, release] { m_thread.post(release); });
    else
        m_thread.postAt(std::chrono::steady_clock::now() + m_idleLimit, std::move(release));
}

} // namespace lmcloud
