/*
 * Sends one photo to a callable function and turns the answer into face data. startRequest() takes
 * the single request slot, scales and encodes the photo, and passes the outcome to
 * handleResponse() or finishWithFailure(), each of which gives up the tag as it emits the closing
 * signal. The photo size and the sent size are stored when the request starts and give the factors
 * that bring the answer's coordinates back to the photo's pixels. The free functions above the
 * class code read loosely typed answer values, so that a missing or odd field drops a detail
 * instead of the whole answer.
 */
#include "cloud/FirebaseFeatureDetector.h"

#include "base/ImageDecoding.h"
#include "case/FaceData.h"
#include "cloud/FbBridge.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/auth/User.h"
#include "cloudclient/firebase/functions/Functions.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QMap>
#include <QPointF>
#include <QRectF>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const int kJpegQuality = 80;
const char *const kCallableName = "lmx-detectFaceLandmarks";

using VariantMap = std::map<firebase::Variant, firebase::Variant>;

struct LandmarkGroup
{
    const char *name;
    int featureId;
};

// The names are the keys looked for in the answer's "landmarks" map; the ids become both the
// feature's type and its key in the result. Rows are found by name, so their order does not
// matter, but a changed name silently loses its group.
const LandmarkGroup kLandmarkGroups[] = {
    { "jawline", 0 },
    { "left_eyebrow", 1 },
    { "right_eyebrow", 2 },
    { "nose_bridge", 3 },
    { "nose_base", 4 },
    { "left_eye", 5 },
    { "right_eye", 6 },
    { "mouth_outer", 7 },
    { "mouth_inner", 8 },
};

// Gives no id for a name outside the table; handleResponse() then skips that group and keeps the
// others.
std::optional<int> featureIdOf(const std::string &name)
{
    for (const LandmarkGroup &group : kLandmarkGroups) {
        if (name == group.name)
            return group.featureId;
    }
    return std::nullopt;
}

// Numbers arrive as integers, floating-point numbers, booleans or text read from its start (0 when it
// holds none); any other kind is no number. Values that are not finite count as no number, so that
// nothing downstream converts them to pixels.
std::optional<double> readNumber(const firebase::Variant &value)
{
    double number = 0.0;
    switch (value.type()) {
    case firebase::Variant::kTypeInt64:
        number = double(value.int64_value());
        break;
    case firebase::Variant::kTypeDouble:
        number = value.double_value();
        break;
    case firebase::Variant::kTypeBool:
        number = value.bool_value() ? 1.0 : 0.0;
        break;
    case firebase::Variant::kTypeString: {
        const std::string text = value.string_value();
        // Reads the longest number at the start, whatever the locale: "12.5px" gives 12.5, while "
        // 7" fails on its leading blank and gives 0. Text such as "inf" does parse and is refused
        // by the finite check below.
        const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), number);
        if (read.ec != std::errc())
            number = 0.0;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// A missing key reads as false, so an answer without "success" is handled as a failed detection.
bool readBool(const VariantMap &map, const char *key)
{
    const auto found = map.find(firebase::Variant(key));
    return found != map.end() && found->second.AsBool();
}

// The pointer refers into the map and is good only while the map lives unchanged.
const firebase::Variant *find(const VariantMap &map, const char *key)
{
    const auto found = map.find(firebase::Variant(key));
    return found == map.end() ? nullptr : &found->second;
}

std::optional<double> readNumberField(const VariantMap &map, const char *key)
{
    const firebase::Variant *value = find(map, key);
    return value ? readNumber(*value) : std::nullopt;
}

// A list of [x, y, ...] pairs, or a flat x0, y0, x1, y1, ... list, told apart by its first element.
std::vector<QPointF> readPoints(const firebase::Variant &list)
{
    std::vector<QPointF> points;
    if (!list.is_vector() || list.vector().empty())
        return points;
    const std::vector<firebase::Variant> &elements = list.vector();
    // The first element alone decides the layout. In a list of pairs, later elements that are not
    // lists of at least two values are skipped, and values after the second are ignored.
    if (elements.front().is_vector()) {
        for (const firebase::Variant &pair : elements) {
            if (!pair.is_vector() || pair.vector().size() < 2)
                continue;
            const std::optional<double> x = readNumber(pair.vector()[0]);
            const std::optional<double> y = readNumber(pair.vector()[1]);
            if (x && y)
                points.emplace_back(*x, *y);
        }
    } else {
        // Stops before a last x without a y: five values give two points. An unreadable value
        // drops its own pair only, because the step stays at two and the following pairs keep
        // their alignment.
        for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
            const std::optional<double> x = readNumber(elements[i]);
            const std::optional<double> y = readNumber(elements[i + 1]);
            if (x && y)
                points.emplace_back(*x, *y);
        }
    }
    return points;
}

// Truncated toward zero and held within the int range.
int toPixel(double value)
{
    const double truncated = std::trunc(value);
    // The limits are tested as doubles before the cast, since converting a double outside the int
    // range is undefined behaviour.
    if (truncated <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (truncated >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(truncated);
}

// The size a photo of that size is sent at.
QSize sentSize(const QSize &photoSize)
{
    if (qMax(photoSize.width(), photoSize.height()) <= FirebaseFeatureDetector::longestSentSide)
        return photoSize;
    // Keeps the aspect ratio: 3000x2000 becomes 1200x800. A photo that already fits is never
    // enlarged.
    return photoSize.scaled(
        FirebaseFeatureDetector::longestSentSide, FirebaseFeatureDetector::longestSentSide, Qt::KeepAspectRatio);
}

} // namespace

FirebaseFeatureDetector::ScaledPhoto FirebaseFeatureDetector::readScaledPhoto(const QString &path)
{
    QImageReader reader(path);
    // Turning by the EXIF orientation happens as the image is read; size() still reports the
    // stored, unturned size, hence the transposing below.
    reader.setAutoTransform(true);
    // The reader scales the stored image, before it is turned upright.
    const QSize stored = reader.size();
    if (stored.isValid() && LibVellox::isWithinImagePixelLimit(stored)) {
        // Every orientation with a quarter turn contains this flag, the 270 degree one included. A
        // stored 3000x2000 photo of that kind is 2000x3000 upright and is to be sent at 800x1200,
        // so the reader must be asked for 1200x800.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize sent = sentSize(upright);
        if (sent != upright)
            reader.setScaledSize(turned ? sent.transposed() : sent);
        const QImage image = LibVellox::decodeImage(reader);
        if (image.isNull() || image.size() == sent)
            return { image, image.isNull() ? QSize() : upright };
        // A decoder that gave another size than asked for: the answer refers to the image as it came.
        return { image, image.size() };
    }
    // A header without a usable size: decoded whole, and scaled by the request.
    const QImage image = LibVellox::decodeImage(reader);
    return { image, image.size() };
}

FirebaseFeatureDetector::FirebaseFeatureDetector(QObject *parent)
    : QObject(parent)
{
}

FirebaseFeatureDetector::~FirebaseFeatureDetector() = default;

// The photo counts as the whole picture: whatever scaling follows, the answer is brought back to
// its own size.
void FirebaseFeatureDetector::requestFaceLandmarks(QImage photo, int photoTag)
{
    startRequest(photo, photo.size(), photoTag);
}

// The image may already be scaled down, so the whole photo's size travels with it and decides the
// coordinates of the answer.
void FirebaseFeatureDetector::requestFaceLandmarks(const ScaledPhoto &photo, int photoTag)
{
    startRequest(photo.image, photo.photoSize, photoTag);
}

void FirebaseFeatureDetector::startRequest(const QImage &photo, const QSize &photoSize, int photoTag)
{
    // The refusal carries the new caller's tag and returns before any member is written, so the
    // running request keeps its own tag and sizes.
    if (m_busy) {
        emit detectionFailed(photoTag,
            QStringLiteral("Request already in progress. Please wait until the current request is finished."));
        return;
    }
    // The slot is taken and the tag stored before detectionStarted, so a receiver that makes
    // another request from that signal is refused instead of overwriting this one.
    m_busy = true;
    m_photoTag = photoTag;
    m_photoSize = photoSize;

    QImage image = photo;
    if (qMax(photo.width(), photo.height()) > longestSentSide)
        image = photo.scaled(longestSentSide, longestSentSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Taken from the image that is really encoded, because handleResponse() divides by it.
    m_sentSize = image.size();

    emit detectionStarted();

    firebase::App *app = firebase::App::GetInstance();
    firebase::functions::Functions *functions = app ? firebase::functions::Functions::GetInstance(app) : nullptr;
    // Held in a member, so the reference outlives this function while the call is still running.
    m_callable = functions ? functions->GetHttpsCallable(kCallableName) : firebase::functions::HttpsCallableReference();

    firebase::auth::Auth *auth = app ? firebase::auth::Auth::GetAuth(app) : nullptr;
    // Covers a missing app as well, since auth is null then. The check comes after
    // detectionStarted, so receivers see a start followed by a failure.
    if (!auth || !auth->current_user().is_valid()) {
        finishWithFailure(QStringLiteral("User is not authorized."));
        return;
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", kJpegQuality)) {
        qWarning() << "Error saving image to buffer.";
        finishWithFailure(QStringLiteral("Error encoding image."));
        return;
    }

    VariantMap request;
    request[firebase::Variant("imageData")] = firebase::Variant(bytes.toBase64().toStdString());
    // An answer that is not a map becomes an empty optional. That keeps a call that succeeded
    // without usable data apart from one that failed, and each gets its own message below.
    QFuture<FbResult<std::optional<VariantMap>>> call = FbBridge::convert(m_callable.Call(firebase::Variant(request)),
        this, [](const firebase::functions::HttpsCallableResult &result) -> std::optional<VariantMap> {
            if (!result.data().is_map())
                return std::nullopt;
            return result.data().map();
        });
    FbBridge::continueOn(call, this, [this](QFuture<FbResult<std::optional<VariantMap>>> finished) {
        const FbResult<std::optional<VariantMap>> outcome = finished.result();
        if (!outcome.ok) {
            finishWithFailure(outcome.errorMessage);
        } else if (!outcome.value) {
            finishWithFailure(QStringLiteral("No result returned."));
        } else {
            // Freed before the answer is handled, so that a receiver of the closing signal can
            // make its next request at once.
            m_busy = false;
            handleResponse(*outcome.value);
        }
    });
}

void FirebaseFeatureDetector::finishWithFailure(const QString &message)
{
    m_busy = false;
    // The tag is released before the signal, so that a request made from a receiver keeps its own.
    emit detectionFailed(std::exchange(m_photoTag, -1), message);
}

void FirebaseFeatureDetector::handleResponse(const VariantMap &response)
{
    const bool hasFace = readBool(response, "hasFace");
    const bool success = readBool(response, "success");

    if (!success) {
        // A function that could not run the detection has found nothing: report it as a failure, so that
        // no whole-photo rectangle is taken for a detected face.
        const firebase::Variant *message = find(response, "message");
        QString text;
        if (message && message->is_string())
            text = QString::fromUtf8(message->string_value());
        // The function's own message is passed on when it holds text; a missing, empty or non-text
        // one gives the general wording.
        finishWithFailure(text.isEmpty() ? QStringLiteral("No result returned.") : text);
        return;
    }

    // Factors from sent pixels to photo pixels: 3000x2000 sent as 1200x800 gives 2.5 for both.
    // Each side has its own factor because rounding to whole pixels can make them differ slightly.
    // An empty sent size gives 1.0 and avoids a division by zero.
    const double sx = m_sentSize.width() > 0 ? double(m_photoSize.width()) / m_sentSize.width() : 1.0;
    const double sy = m_sentSize.height() > 0 ? double(m_photoSize.height()) / m_sentSize.height() : 1.0;

    const bool photoHasArea = m_photoSize.width() >= 1 && m_photoSize.height() >= 1;
    // Right and bottom are inclusive, so a width of 3000 ends at 2999. A photo without area ends
    // at -1, which makes the rectangle below 0 wide and 0 high.
    const int wholeRight = photoHasArea ? m_photoSize.width() - 1 : -1;
    const int wholeBottom = photoHasArea ? m_photoSize.height() - 1 : -1;
    int left = 0;
    int top = 0;
    int right = wholeRight;
    int bottom = wholeBottom;

    const firebase::Variant *box = find(response, "boundingBox");
    if (box && box->is_map()) {
        const std::optional<double> boxLeft = readNumberField(box->map(), "left");
        const std::optional<double> boxTop = readNumberField(box->map(), "top");
        const std::optional<double> boxRight = readNumberField(box->map(), "right");
        const std::optional<double> boxBottom = readNumberField(box->map(), "bottom");
        // All four edges are needed; with one missing or unreadable the whole photo stays in
        // place, so no box is put together from mixed sources.
        if (boxLeft && boxTop && boxRight && boxBottom) {
            const int x = toPixel(*boxLeft * sx);
            const int y = toPixel(*boxTop * sy);
            // The width is scaled from the difference of the edges, not from the truncated left
            // edge. With a factor of 2.5, edges 101 and 301 give x = 252, w = 500 and an inclusive
            // right edge of 751.
            const int w = toPixel((*boxRight - *boxLeft) * sx);
            const int h = toPixel((*boxBottom - *boxTop) * sy);
            left = x;
            top = y;
            // Added up as doubles, because x + w could overflow an int when both are near its
            // limit; toPixel() then holds the sum in range.
            right = toPixel(double(x) + w - 1);
            bottom = toPixel(double(y) + h - 1);
        } else {
            qDebug() << "BoundingBox is missing numeric edges, using full image.";
        }
    } else if (hasFace) {
        qDebug() << "BoundingBox is not a map, using full image.";
    }

    QMap<int, FaceData::Feature> features;
    const firebase::Variant *landmarks = find(response, "landmarks");
    if (landmarks && landmarks->is_map()) {
        for (const auto &[key, list] : landmarks->map()) {
            std::vector<QPointF> points = readPoints(list);
            for (QPointF &point : points)
                point = QPointF(point.x() * sx, point.y() * sy);
            if (points.empty() || !key.is_string())
                continue;
            // Groups with an unknown name are left out, so a name added by the back-end does no
            // harm here.
            const std::optional<int> featureId = featureIdOf(key.string_value());
            if (!featureId)
                continue;
            qDebug() << "Landmark: " << key.string_value()
                     << " points: " << QList<QPointF>(points.begin(), points.end());
            FaceData::Feature feature;
            feature.setType(*featureId);
            feature.appendPoints(points);
            features.insert(*featureId, feature);
        }
    } else if (hasFace) {
        qDebug() << "Landmarks missing or not a map; treating as optional.";
    }

    const firebase::Variant *message = find(response, "message");
    if (message && message->is_string())
        qDebug() << "Detection message:" << message->string_value();

    // A box less than one pixel wide or high ends up here: a width of 0 puts right at left - 1.
    // The whole photo takes its place, so an inverted rectangle is not reported.
    if (right < left || bottom < top) {
        left = 0;
        top = 0;
        right = wholeRight;
        bottom = wholeBottom;
    }

    FaceData result;
    // One known landmark group with a readable point is enough to count as a face, even when the
    // answer's own flag is false or missing.
    result.setHasFace(hasFace || !features.isEmpty());
    // Turns the inclusive edges back into a size: 252 to 751 is 500 wide. Doing this in doubles
    // keeps extreme edges from overflowing.
    result.setFaceRect(QRectF(left, top, double(right) - left + 1, double(bottom) - top + 1));
    result.setFeatures(features);

    qDebug() << "Detection result: "
             << QStringLiteral("success? %1 hasFace? %2 features? %3 photo? %4x%5 detect? %6x%7")
                    .arg(int(success))
                    .arg(int(result.hasFace()))
                    .arg(features.size())
                    .arg(m_photoSize.width())
                    .arg(m_photoSize.height())
                    .arg(m_sentSize.width())
                    .arg(m_sentSize.height());
    qDebug() << "Bounding rect: " << result.faceRect();

    // The tag is taken out before the receivers run, so a request made from one of them can store
    // its own tag without losing it.
    emit detectionFinished(std::exchange(m_photoTag, -1), result.hasFace(), result);
}
