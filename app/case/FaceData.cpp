/*
 * Holds the landmarks found in a face picture, a face rectangle and a head rotation, and moves
 * them between memory and JSON. fromJson fills the features under their numeric ids, and toJson
 * writes them back under the same keys. Features are reached either by id or by position in the
 * container, and a missing one throws. translate shifts points and rectangle together, and
 * isFullFace judges from eyes, mouth and rectangle whether the picture is a frontal portrait.
 */
#include "case/FaceData.h"

#include "case/SaturatedInt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QPolygonF>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

const char outOfRangeMessage[] = "Out of range";

// A point stored as [x, y]; coordinates are truncated toward zero, missing ones read as 0.
QPoint pointFromJson(const QJsonValue &value)
{
    const QJsonArray pair = value.toArray();
    return { saturatedTruncate(pair.at(0).toDouble()), saturatedTruncate(pair.at(1).toDouble()) };
}

QJsonArray pointToJson(double x, double y)
{
    return { x, y };
}

} // namespace

// Rounds to whole pixels, unlike fromJson and translate, which truncate: 2.6 becomes 3 here and 2
// there.
void FaceData::Feature::appendPoints(const std::vector<QPointF> &points)
{
    for (const QPointF &point : points)
        m_points.append(QPoint(saturatedRound(point.x()), saturatedRound(point.y())));
}

QRectF FaceData::Feature::boundingRect() const
{
    // A floating-point polygon makes the size the plain difference of the coordinates: x values 10
    // and 30 give a width of 20, where an integer QRect through them would count 21. Without
    // points the rectangle is empty.
    QPolygonF polygon;
    polygon.reserve(m_points.size());
    for (const QPoint &point : m_points)
        polygon.append(point);
    return polygon.boundingRect();
}

FaceData::FaceData(QObject *parent)
    : QObject(parent)
{
}

// QObject itself cannot be copied, so only the face data is: the copy has no parent and none of
// the signal connections.
FaceData::FaceData(const FaceData &other)
    : QObject(nullptr)
    , m_faceRect(other.m_faceRect)
    , m_headRotation(other.m_headRotation)
    , m_features(other.m_features)
    , m_hasFace(other.m_hasFace)
{
}

FaceData &FaceData::operator=(const FaceData &other)
{
    m_faceRect = other.m_faceRect;
    m_headRotation = other.m_headRotation;
    m_features = other.m_features;
    m_hasFace = other.m_hasFace;
    return *this;
}

// The has-face flag and the head rotation do not count, so an object holding nothing else is still
// empty.
bool FaceData::isEmpty() const
{
    return m_features.isEmpty() && m_faceRect.width() == 0 && m_faceRect.height() == 0;
}

FaceData::Feature FaceData::feature(int id) const
{
    const auto it = m_features.constFind(id);
    if (it == m_features.constEnd())
        throw std::out_of_range(outOfRangeMessage);
    return *it;
}

int FaceData::featureTypeAt(int index) const
{
    // The index is a position, not a feature id. Stepping an iterator past the end is undefined,
    // hence the check first.
    if (index < 0 || index >= featureCount())
        throw std::out_of_range(outOfRangeMessage);
    return std::next(m_features.constBegin(), index)->type();
}

FaceData::Feature &FaceData::featureAt(int index)
{
    if (index < 0 || index >= featureCount())
        throw std::out_of_range(outOfRangeMessage);
    // The non-const begin() detaches data shared with a copied FaceData, so writing through the
    // reference leaves that copy as it was.
    return *std::next(m_features.begin(), index);
}

void FaceData::translate(float dx, float dy)
{
    m_faceRect.translate(dx, dy);
    for (Feature &feature : m_features) {
        // The fraction is dropped toward zero: x = 10 moved by 0.6 stays 10, moved by -0.6 it
        // becomes 9.
        for (QPoint &point : feature.points())
            point = QPoint(saturatedTruncate(float(point.x()) + dx), saturatedTruncate(float(point.y()) + dy));
    }
}

bool FaceData::isFullFace(const QRectF &imageRect) const
{
    // These ids are the JSON keys of the features, so the points under "5" are the left eye.
    constexpr int leftEye = 5;
    constexpr int rightEye = 6;
    constexpr int outerLips = 7;
    constexpr int innerLips = 8;
    if (!hasFeature(leftEye) || !hasFeature(rightEye) || imageRect.width() <= 0 || imageRect.height() <= 0)
        return false;

    const QPointF leftEyeCenter = m_features.value(leftEye).center();
    const QPointF rightEyeCenter = m_features.value(rightEye).center();
    const double eyeY = (rightEyeCenter.y() + leftEyeCenter.y()) / 2;

    // A small face with its eyes low in the picture is not a frontal portrait.
    const bool faceRectValid = m_faceRect.width() > 0 && m_faceRect.height() > 0;
    // Without a usable face rectangle the picture's own size stands in, and the small-face test
    // below cannot reject it.
    const double faceHeight = faceRectValid ? m_faceRect.height() : imageRect.height();
    const double faceWidth = faceRectValid ? m_faceRect.width() : imageRect.width();
    // For a picture 1000 wide and 800 high starting at y = 0, a face under 400 wide and under 320
    // high is refused when its eyes lie below y = 440. All three conditions have to hold.
    if (faceHeight < 0.4 * imageRect.height() && faceWidth < 0.4 * imageRect.width()
        && eyeY > 0.55 * imageRect.height() + imageRect.y())
        return false;

    // The outer lips are preferred. With neither lip feature present the mouth test is skipped;
    // otherwise the mouth has to lie below the eyes, which means a larger y.
    const int mouth = hasFeature(outerLips) ? outerLips : innerLips;
    if (hasFeature(mouth) && m_features.value(mouth).center().y() <= eyeY)
        return false;

    // The eyes have to be at least 4 % of the shorter side apart: in a picture of 1000 by 800 a
    // distance of 30 fails and 40 passes.
    const double eyeDistance = QLineF(rightEyeCenter, leftEyeCenter).length();
    return eyeDistance >= 0.04 * std::min(imageRect.width(), imageRect.height());
}

QByteArray FaceData::toJson() const
{
    QJsonObject object;
    for (auto it = m_features.constBegin(); it != m_features.constEnd(); ++it) {
        QJsonArray points;
        for (const QPoint &point : it->points())
            points.append(pointToJson(point.x(), point.y()));
        object.insert(QString::number(it.key()), points);
    }

    const QRectF &r = m_faceRect;
    // The corner order has to stay the one fromJson reads, as the corners carry no names.
    object.insert(QStringLiteral("face_rect"),
        QJsonArray { pointToJson(r.x(), r.y() + r.height()), pointToJson(r.x(), r.y()),
            pointToJson(r.x() + r.width(), r.y()), pointToJson(r.x() + r.width(), r.y() + r.height()) });

    // A quaternion is null only when its four components are zero; the identity rotation is
    // written as three zero angles.
    if (!m_headRotation.isNull()) {
        const QVector3D angles = m_headRotation.toEulerAngles();
        object.insert(QStringLiteral("head_angles"), QJsonArray { angles.x(), angles.y(), angles.z() });
    }
    object.insert(QStringLiteral("has_face"), m_hasFace);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void FaceData::fromJson(const QByteArray &json)
{
    // Text that is not a JSON object gives an empty object, and the loop then changes nothing.
    // Features already held stay unless the JSON brings the same id.
    QJsonObject object = QJsonDocument::fromJson(json).object();
    // The cloud landmark service wraps its result in "landmarks".
    if (object.contains(QStringLiteral("landmarks")))
        object = object.value(QStringLiteral("landmarks")).toObject();

    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("has_face")) {
            m_hasFace = it.value().toBool(false);
        } else if (key == QLatin1String("head_angles")) {
            const QJsonArray angles = it.value().toArray();
            m_headRotation = QQuaternion::fromEulerAngles(
                float(angles.at(0).toDouble()), float(angles.at(1).toDouble()), float(angles.at(2).toDouble()));
        } else if (key == QLatin1String("face_rect")) {
            // Corners in the order bottom-left, top-left, top-right, bottom-right, y growing downwards.
            const QJsonArray corners = it.value().toArray();
            // Each call sets two edges and the later one wins. Corners [10,50], [10,20], [40,20],
            // [40,50] give left 10, top 20, right 40 and bottom 50.
            m_faceRect.setBottomLeft(pointFromJson(corners.at(0)));
            m_faceRect.setTopLeft(pointFromJson(corners.at(1)));
            m_faceRect.setTopRight(pointFromJson(corners.at(2)));
            m_faceRect.setBottomRight(pointFromJson(corners.at(3)));
        } else {
            const int id = key.toInt();
            Feature feature;
            feature.setType(id);
            for (const QJsonValue point : it.value().toArray())
                feature.appendPoint(pointFromJson(point));
            m_features.insert(id, feature);
        }
    }

    // Without the flag, having any feature counts as having a face, including features held before
    // this call.
    if (!object.contains(QStringLiteral("has_face")))
        m_hasFace = !m_features.isEmpty();
}
