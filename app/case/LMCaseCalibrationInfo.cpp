#include "case/LMCaseCalibrationInfo.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// The main rotation's "not set" value; anything beyond a full turn reads as not set.
constexpr float unsetRotation = std::numeric_limits<float>::max();
constexpr float fullTurnDegrees = 360;

// The segment every case starts with, before the user measures anything.
ScaleCalibrationMeasure initialScaleMeasure()
{
    return { QLineF(-200, 0, 200, 0), 10 };
}

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QJsonObject pointToJson(const QPointF &point)
{
    return { { QStringLiteral("x"), point.x() }, { QStringLiteral("y"), point.y() } };
}

QJsonObject lineToJson(const QLineF &line)
{
    return { { QStringLiteral("p1"), pointToJson(line.p1()) }, { QStringLiteral("p2"), pointToJson(line.p2()) } };
}

QPointF pointFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return { object.value(QStringLiteral("x")).toDouble(), object.value(QStringLiteral("y")).toDouble() };
}

QLineF lineFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return { pointFromJson(object.value(QStringLiteral("p1"))), pointFromJson(object.value(QStringLiteral("p2"))) };
}

// Measures are kept in single precision, so their coordinates are narrowed on reading.
QPointF singlePrecision(const QPointF &point)
{
    return { double(float(point.x())), double(float(point.y())) };
}

float floatFromJson(const QJsonObject &object, const QString &key, float fallback)
{
    return float(object.value(key).toDouble(fallback));
}

} // namespace

bool isCalibrationLineSet(const QLineF &line)
{
    const auto isOrigin = [](const QPointF &point) { return point.x() == 0.0 && point.y() == 0.0; };
    return !isOrigin(line.p1()) && !isOrigin(line.p2());
}

LMCaseCalibrationInfo::LMCaseCalibrationInfo(QObject *parent)
    : QObject(parent)
    , m_mainPhotoRotation(unsetRotation)
    , m_scaleCalibrationMeasures { initialScaleMeasure() }
{
}

LMCaseCalibrationInfo::LMCaseCalibrationInfo(const LMCaseCalibrationInfo &other)
    : QObject(nullptr)
    , m_mainPhotoRotation(other.m_mainPhotoRotation)
    , m_secondaryRotation(other.m_secondaryRotation)
    , m_secondaryScale(other.m_secondaryScale)
    , m_secondaryPos(other.m_secondaryPos)
    , m_secondaryAnchorPos(other.m_secondaryAnchorPos)
    , m_isCalibrationSet(other.m_isCalibrationSet)
    , m_scaleCalibrationMeasures(other.m_scaleCalibrationMeasures)
    , m_primaryMatchLine(other.m_primaryMatchLine)
    , m_secondaryMatchLine(other.m_secondaryMatchLine)
    , m_rotationCalibrationLines(other.m_rotationCalibrationLines)
    , m_baseOrientations(other.m_baseOrientations)
    , m_midlineX(other.m_midlineX)
    , m_isMidlineSet(other.m_isMidlineSet)
    , m_extraGuides(other.m_extraGuides)
{
}

float LMCaseCalibrationInfo::mainPhotoRotation() const
{
    return hasMainPhotoRotation() ? m_mainPhotoRotation : 0;
}

bool LMCaseCalibrationInfo::hasMainPhotoRotation() const
{
    return std::fabs(m_mainPhotoRotation) <= fullTurnDegrees;
}

int LMCaseCalibrationInfo::baseOrientation(const QString &photoPath) const
{
    return m_baseOrientations.value(fileNameOf(photoPath), 0);
}

void LMCaseCalibrationInfo::setBaseOrientation(int orientation, const QString &photoPath)
{
    m_baseOrientations.insert(fileNameOf(photoPath), orientation);
}

void LMCaseCalibrationInfo::setMidlineX(float x)
{
    m_midlineX = x;
    m_isMidlineSet = true;
}

void LMCaseCalibrationInfo::setExtraGuide(const QString &key, const QVariant &value)
{
    m_extraGuides.insert(key, value);
}

QVariant LMCaseCalibrationInfo::extraGuide(const QString &key) const
{
    return m_extraGuides.value(key);
}

ScaleCalibrationMeasure LMCaseCalibrationInfo::scaleMeasure(int index) const
{
    // Both readers can leave the list empty, and the screens ask every open case for measure 0.
    if (m_scaleCalibrationMeasures.isEmpty())
        return initialScaleMeasure();
    if (qsizetype(unsigned(index)) >= m_scaleCalibrationMeasures.size())
        return m_scaleCalibrationMeasures.first();
    return m_scaleCalibrationMeasures.at(index);
}

void LMCaseCalibrationInfo::setScaleMeasure(const ScaleCalibrationMeasure &measure, int index)
{
    if (qsizetype(unsigned(index)) < m_scaleCalibrationMeasures.size())
        m_scaleCalibrationMeasures[index] = measure;
    else
        m_scaleCalibrationMeasures.append(measure);
    m_isCalibrationSet = true;
}

void LMCaseCalibrationInfo::readJson(const QJsonObject &object)
{
    m_scaleCalibrationMeasures.clear();
    for (const QJsonValue element : object.value(QStringLiteral("scaleCalibrationMeasures")).toArray()) {
        const QJsonObject measure = element.toObject();
        const QLineF line = lineFromJson(measure.value(QStringLiteral("line")));
        m_scaleCalibrationMeasures.append({ QLineF(singlePrecision(line.p1()), singlePrecision(line.p2())),
            floatFromJson(measure, QStringLiteral("distMM"), 0) });
    }

    m_rotationCalibrationLines.clear();
    for (const QJsonValue element : object.value(QStringLiteral("rotationCalibrationLines")).toArray())
        m_rotationCalibrationLines.append(lineFromJson(element));

    m_primaryMatchLine = lineFromJson(object.value(QStringLiteral("primaryMatchLine")));
    m_secondaryMatchLine = lineFromJson(object.value(QStringLiteral("secondaryMatchLine")));

    const QJsonObject orientations = object.value(QStringLiteral("baseOrientations")).toObject();
    for (auto it = orientations.begin(); it != orientations.end(); ++it)
        m_baseOrientations.insert(fileNameOf(it.key()), it.value().toInt(0));

    m_mainPhotoRotation = floatFromJson(object, QStringLiteral("mainPhotoRotation"), 0);
    m_secondaryRotation = floatFromJson(object, QStringLiteral("secondaryRotation"), 0);
    // A scale of 0 would collapse the secondary photo: a case without one keeps the initial 1.
    m_secondaryScale = floatFromJson(object, QStringLiteral("secondaryScale"), 1);
    m_midlineX = floatFromJson(object, QStringLiteral("midlineX"), 0);
    m_secondaryPos = pointFromJson(object.value(QStringLiteral("secondaryPos")));
    m_secondaryAnchorPos = pointFromJson(object.value(QStringLiteral("secondaryAnchorPos")));

    if (object.contains(QStringLiteral("isMidlineSet")))
        m_isMidlineSet = object.value(QStringLiteral("isMidlineSet")).toBool(false);
    else
        m_isMidlineSet = m_midlineX != 0;

    if (object.contains(QStringLiteral("isCalibrationSet"))) {
        m_isCalibrationSet = object.value(QStringLiteral("isCalibrationSet")).toBool(false);
    } else if (m_scaleCalibrationMeasures.isEmpty()) {
        m_isCalibrationSet = false;
    } else {
        // Cases written before the flag existed count as calibrated once both ends of the first
        // segment have left their initial places.
        const ScaleCalibrationMeasure initial = initialScaleMeasure();
        const QLineF first = m_scaleCalibrationMeasures.first().line;
        m_isCalibrationSet = !(first.p1() == initial.line.p1() || first.p2() == initial.line.p2());
    }

    if (object.contains(QStringLiteral("extraGuides")))
        m_extraGuides = object.value(QStringLiteral("extraGuides")).toObject().toVariantMap();
}

void LMCaseCalibrationInfo::toJson(QJsonObject &object) const
{
    QJsonArray measures;
    for (const ScaleCalibrationMeasure &measure : m_scaleCalibrationMeasures)
        measures.append(QJsonObject {
            { QStringLiteral("line"), lineToJson(measure.line) }, { QStringLiteral("distMM"), measure.distMM } });
    QJsonArray rotationLines;
    for (const QLineF &line : m_rotationCalibrationLines)
        rotationLines.append(lineToJson(line));
    QJsonObject orientations;
    for (auto it = m_baseOrientations.begin(); it != m_baseOrientations.end(); ++it)
        orientations.insert(it.key(), it.value());

    object.insert(QStringLiteral("scaleCalibrationMeasures"), measures);
    object.insert(QStringLiteral("primaryMatchLine"), lineToJson(m_primaryMatchLine));
    object.insert(QStringLiteral("secondaryMatchLine"), lineToJson(m_secondaryMatchLine));
    object.insert(QStringLiteral("rotationCalibrationLines"), rotationLines);
    object.insert(QStringLiteral("baseOrientations"), orientations);
    object.insert(QStringLiteral("mainPhotoRotation"), double(m_mainPhotoRotation));
    object.insert(QStringLiteral("secondaryRotation"), double(m_secondaryRotation));
    object.insert(QStringLiteral("secondaryScale"), double(m_secondaryScale));
    object.insert(QStringLiteral("secondaryPos"), pointToJson(m_secondaryPos));
    object.insert(QStringLiteral("secondaryAnchorPos"), pointToJson(m_secondaryAnchorPos));
    object.insert(QStringLiteral("midlineX"), double(m_midlineX));
    object.insert(QStringLiteral("isMidlineSet"), m_isMidlineSet);
    object.insert(QStringLiteral("isCalibrationSet"), m_isCalibrationSet);
    object.insert(QStringLiteral("extraGuides"), QJsonObject::fromVariantMap(m_extraGuides));
}
