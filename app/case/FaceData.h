#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QQuaternion>
#include <QRectF>

#include <vector>

// The landmarks of a face on the frontal photo: the face rectangle, the head rotation, whether a face
// was found, and the landmark points grouped into features by id (0 jawline, 1 and 2 eyebrows, 3 nose
// bridge, 4 nose base, 5 and 6 eyes, 7 outer and 8 inner lip line; left and right as on the photo).
// Coordinates are photo pixels, origin top left. A value type: copies share the feature map until
// one of them changes. It belongs to one thread at a time.
class FaceData : public QObject
{
    Q_OBJECT
public:
    // One group of landmark points; its type is the id it is stored under.
    class Feature
    {
    public:
        int type() const { return m_type; }
        void setType(int type) { m_type = type; }
        QList<QPoint> &points() { return m_points; }
        const QList<QPoint> &points() const { return m_points; }
        void appendPoint(const QPoint &point) { m_points.append(point); }
        // Each point rounded to the nearest integer, halves away from zero, saturated at the int range.
        void appendPoints(const std::vector<QPointF> &points);
        // A null rectangle when there are no points.
        QRectF boundingRect() const;
        QPointF center() const { return boundingRect().center(); }

    private:
        int m_type = 0;
        QList<QPoint> m_points;
    };

    explicit FaceData(QObject *parent = nullptr);
    // Copies carry every data field and have no parent.
    FaceData(const FaceData &other);
    FaceData &operator=(const FaceData &other);

    // No features and a face rectangle of zero width and height.
    bool isEmpty() const;
    bool hasFeature(int id) const { return m_features.contains(id); }
    // Throws std::out_of_range when the id is absent.
    Feature feature(int id) const;
    int featureCount() const { return int(m_features.size()); }
    // The index-th feature in ascending id order; throws std::out_of_range outside 0 to count - 1.
    int featureTypeAt(int index) const;
    Feature &featureAt(int index);
    void setFeatures(const QMap<int, Feature> &features) { m_features = features; }

    QRectF faceRect() const { return m_faceRect; }
    void setFaceRect(const QRectF &rect) { m_faceRect = rect; }
    QQuaternion headRotation() const { return m_headRotation; }
    void setHeadRotation(const QQuaternion &rotation) { m_headRotation = rotation; }
    bool hasFace() const { return m_hasFace; }
    void setHasFace(bool hasFace) { m_hasFace = hasFace; }

    // Moves the rectangle, and every point by the single-precision sum truncated toward zero.
    void translate(float dx, float dy);
    // Whether the landmarks describe a usable frontal face within the image rectangle.
    bool isFullFace(const QRectF &imageRect) const;

    // The indented JSON text of the landmarks; see fromJson for its members.
    QByteArray toJson() const;
    // Reads landmark JSON text into this object without clearing it first; text that is no JSON object
    // reads as an empty one.
    void fromJson(const QByteArray &json);

private:
    QRectF m_faceRect;
    QQuaternion m_headRotation;
    QMap<int, Feature> m_features;
    bool m_hasFace = false;
};

Q_DECLARE_METATYPE(FaceData)
