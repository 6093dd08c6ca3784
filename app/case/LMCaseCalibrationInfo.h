#pragma once

#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QLineF>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QJsonObject;

// One measured segment of a photo and its real length in millimetres.
struct ScaleCalibrationMeasure
{
    QLineF line;
    float distMM = 0;
};

// False when p1 is exactly (0, 0), or p2 is; a NaN coordinate counts as non-zero.
bool isCalibrationLineSet(const QLineF &line);

// Everything calibrated on the photos of one case: the millimetre scale from measured segments, the
// main photo's rotation, each photo's quarter-turn orientation, the facial midline, extra guides and
// the match of the secondary (retracted) photo onto the main one. A plain data holder: the case
// document marks itself dirty and saves.
// Shared between the GUI thread, which changes it, and image tasks, which only read base
// orientations; it has no lock.
class LMCaseCalibrationInfo : public QObject
{
    Q_OBJECT
public:
    explicit LMCaseCalibrationInfo(QObject *parent = nullptr);
    // Copies every field; the copy has no parent.
    LMCaseCalibrationInfo(const LMCaseCalibrationInfo &other);

    // The stored rotation when its magnitude is at most 360 degrees, else 0 (not set).
    float mainPhotoRotation() const;
    bool hasMainPhotoRotation() const;
    void setMainPhotoRotation(float degrees) { m_mainPhotoRotation = degrees; }

    float secondaryRotation() const { return m_secondaryRotation; }
    void setSecondaryRotation(float degrees) { m_secondaryRotation = degrees; }
    float secondaryScale() const { return m_secondaryScale; }
    void setSecondaryScale(float scale) { m_secondaryScale = scale; }
    QPointF secondaryPos() const { return m_secondaryPos; }
    void setSecondaryPos(const QPointF &pos) { m_secondaryPos = pos; }
    QPointF secondaryAnchorPos() const { return m_secondaryAnchorPos; }
    void setSecondaryAnchorPos(const QPointF &pos) { m_secondaryAnchorPos = pos; }
    QLineF &primaryMatchLine() { return m_primaryMatchLine; }
    QLineF &secondaryMatchLine() { return m_secondaryMatchLine; }

    // Orientations are kept by file name: any path is cut to the part after its last "/".
    int baseOrientation(const QString &photoPath) const;
    void setBaseOrientation(int orientation, const QString &photoPath);

    Q_INVOKABLE bool isMidlineSet() const { return m_isMidlineSet; }
    float midlineX() const { return m_midlineX; }
    // Also marks the midline as set.
    void setMidlineX(float x);

    void setExtraGuide(const QString &key, const QVariant &value);
    QVariant extraGuide(const QString &key) const;
    // Forgets what the face set-up stored for the main photo, which another photo replaces: its rotation,
    // the midline and the face guides, and the quarter turns of the photo at that path.
    void clearFaceSetup(const QString &mainPhotoPath);

    // Measure index; any index outside the list gives measure 0, and an empty list the initial measure.
    ScaleCalibrationMeasure scaleMeasure(int index) const;
    // Replaces measure index, or appends when there is none; marks the scale as calibrated.
    void setScaleMeasure(const ScaleCalibrationMeasure &measure, int index);
    bool isCalibrationSet() const { return m_isCalibrationSet; }
    void setIsCalibrationSet(bool isSet) { m_isCalibrationSet = isSet; }

    void readJson(const QJsonObject &object);
    // Writes all fourteen keys.
    void toJson(QJsonObject &object) const;

    // The cloud document form: the JSON form's keys and nesting, numbers as Doubles, orientations as
    // Integers.
    firebase::firestore::MapFieldValue toFirestoreMap() const;
    // Reads the cloud document form. Entries that are no valid point, line or number are skipped with a
    // warning; fields whose key is missing keep their values.
    void readFirestoreMap(const firebase::firestore::MapFieldValue &map);

private:
    float m_mainPhotoRotation;
    float m_secondaryRotation = 0;
    float m_secondaryScale = 1;
    QPointF m_secondaryPos;
    QPointF m_secondaryAnchorPos;
    bool m_isCalibrationSet = false;
    QList<ScaleCalibrationMeasure> m_scaleCalibrationMeasures;
    QLineF m_primaryMatchLine;
    QLineF m_secondaryMatchLine;
    QList<QLineF> m_rotationCalibrationLines;
    QMap<QString, int> m_baseOrientations;
    float m_midlineX = 0;
    bool m_isMidlineSet = false;
    QVariantMap m_extraGuides;
};

Q_DECLARE_METATYPE(LMCaseCalibrationInfo)
