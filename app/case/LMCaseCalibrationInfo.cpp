/*
 * Holds the calibration of one case and moves it between three forms: the fields, a JSON object
 * and a Firestore map. The small helpers convert points and lines one level at a time, and the two
 * writers and two readers build on them. The readers differ on bad input: the JSON one fills gaps
 * with defaults, while the cloud one skips damaged entries. Both empty the measure list before
 * filling it, so scaleMeasure has to cope with an empty list. Photo orientations go through
 * fileNameOf on every access, which keeps their keys independent of the folder.
 */
#include "case/LMCaseCalibrationInfo.h"

#include "case/SaturatedInt.h"
#include "platform/LMLogging.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <optional>

using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

// The main rotation's "not set" value; anything beyond a full turn reads as not set.
constexpr float unsetRotation = std::numeric_limits<float>::max();
constexpr float fullTurnDegrees = 360;

// The segment every case starts with, before the user measures anything.
ScaleCalibrationMeasure initialScaleMeasure()
{
    // A segment 400 units long that stands for 10 mm, so 40 units per millimetre until the user
    // measures. readJson compares against these end points, so changing them changes which older
    // cases count as calibrated.
    return { QLineF(-200, 0, 200, 0), 10 };
}

QString fileNameOf(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text. For "a/b.jpg" the
    // slash is at 1 and mid(2) gives "b.jpg".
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
    // A value that is no object becomes an empty one, and a missing coordinate reads 0. Damaged
    // input therefore ends up as (0, 0), which isCalibrationLineSet takes for "not set".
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
    // The round trip through float drops the extra digits: 0.1 comes back as about 0.1000000015.
    return { double(float(point.x())), double(float(point.y())) };
}

float floatFromJson(const QJsonObject &object, const QString &key, float fallback)
{
    // The fallback applies to a missing key and also to a value of another type, such as a number
    // written as text.
    return float(object.value(key).toDouble(fallback));
}

FieldValue pointToCloud(const QPointF &point)
{
    return FieldValue::Map({ { "x", FieldValue::Double(point.x()) }, { "y", FieldValue::Double(point.y()) } });
}

FieldValue lineToCloud(const QLineF &line)
{
    return FieldValue::Map({ { "p1", pointToCloud(line.p1()) }, { "p2", pointToCloud(line.p2()) } });
}

const FieldValue *cloudValue(const MapFieldValue &map, const char *key)
{
    // The result points into the map, so it is valid only while that map lives and the entry stays
    // in it.
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Doubles and Integers both count as numbers.
std::optional<double> cloudNumber(const FieldValue *value)
{
    // The type is checked before each accessor because a FieldValue may only be read as the type
    // it holds. Whole numbers beyond 2^53 can lose their last digits in the conversion.
    if (value && value->is_double())
        return value->double_value();
    if (value && value->is_integer())
        return double(value->integer_value());
    return std::nullopt;
}

// A point is a Map whose "x" and "y" are both numbers.
std::optional<QPointF> pointFromCloud(const FieldValue *value)
{
    if (!value || !value->is_map())
        return std::nullopt;
    // Kept in a named local because the pointers from cloudValue below refer to its entries.
    const MapFieldValue point = value->map_value();
    const std::optional<double> x = cloudNumber(cloudValue(point, "x"));
    const std::optional<double> y = cloudNumber(cloudValue(point, "y"));
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

// A value that is no Map reads as an empty one, so it fails like a line without its points.
std::optional<QLineF> lineFromCloud(const FieldValue *value, const char *name)
{
    const MapFieldValue line = value && value->is_map() ? value->map_value() : MapFieldValue();
    const std::optional<QPointF> p1 = pointFromCloud(cloudValue(line, "p1"));
    const std::optional<QPointF> p2 = pointFromCloud(cloudValue(line, "p2"));
    // One bad end rejects the whole line. The JSON form differs: there the bad end becomes (0, 0)
    // and the line is kept.
    if (!p1 || !p2) {
        qCWarning(lmxLoggingCategory) << "Calibration info:" << name << "has no valid p1/p2, ignoring";
        return std::nullopt;
    }
    return QLineF(*p1, *p2);
}

// Leaves the field alone when the key is missing or holds no number, and logs nothing in either
// case.
void readCloudFloat(const MapFieldValue &map, const char *key, float &field)
{
    if (const std::optional<double> number = cloudNumber(cloudValue(map, key)))
        field = float(*number);
}

void readCloudPoint(const MapFieldValue &map, const char *key, QPointF &field)
{
    const FieldValue *value = cloudValue(map, key);
    // A missing key is normal and passes silently; only a value that is present but malformed is
    // worth the warning below.
    if (!value)
        return;
    if (const std::optional<QPointF> point = pointFromCloud(value))
        field = *point;
    else
        qCWarning(lmxLoggingCategory) << "Calibration info:" << key << "is not a point, ignoring";
}

void readCloudFlag(const MapFieldValue &map, const char *key, bool &field)
{
    const FieldValue *value = cloudValue(map, key);
    // Only a real Boolean is taken. An Integer 1 does not count as true and leaves the field as it
    // was.
    if (value && value->is_boolean())
        field = value->boolean_value();
}

} // namespace

bool isCalibrationLineSet(const QLineF &line)
{
    // Both coordinates must be zero for an end to count as unset, so a line from (0, 5) to (10, 0)
    // is set. A line that starts exactly at the origin is not, however long it is.
    const auto isOrigin = [](const QPointF &point) { return point.x() == 0.0 && point.y() == 0.0; };
    return !isOrigin(line.p1()) && !isOrigin(line.p2());
}

// The list starts with the initial segment while m_isCalibrationSet stays false, so the screens
// have something to show that does not yet pass for a measurement.
LMCaseCalibrationInfo::LMCaseCalibrationInfo(QObject *parent)
    : QObject(parent)
    , m_mainPhotoRotation(unsetRotation)
    , m_scaleCalibrationMeasures { initialScaleMeasure() }
{
}

// Written by hand because QObject cannot be copied. A new field must be added to this list too, or
// copies silently fall back to its default.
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
    // Both 360 and -360 still count as set, and so does 0; 360.5 does not. NaN fails the
    // comparison and therefore reads as not set.
    return std::fabs(m_mainPhotoRotation) <= fullTurnDegrees;
}

int LMCaseCalibrationInfo::baseOrientation(const QString &photoPath) const
{
    // A photo without an entry has orientation 0. Photos with the same file name in different
    // folders share one entry.
    return m_baseOrientations.value(fileNameOf(photoPath), 0);
}

void LMCaseCalibrationInfo::setBaseOrientation(int orientation, const QString &photoPath)
{
    m_baseOrientations.insert(fileNameOf(photoPath), orientation);
}

void LMCaseCalibrationInfo::setMidlineX(float x)
{
    m_midlineX = x;
    // The flag is needed because 0 is a legal position and cannot stand for "no midline".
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

// Leaves the scale measures, the match lines, the secondary photo's placement and the orientations
// of other photos as they are.
void LMCaseCalibrationInfo::clearFaceSetup(const QString &mainPhotoPath)
{
    m_mainPhotoRotation = unsetRotation;
    m_midlineX = 0;
    m_isMidlineSet = false;
    m_extraGuides.clear();
    m_baseOrientations.remove(fileNameOf(mainPhotoPath));
}

ScaleCalibrationMeasure LMCaseCalibrationInfo::scaleMeasure(int index) const
{
    // Both readers can leave the list empty, and the screens ask every open case for measure 0.
    if (m_scaleCalibrationMeasures.isEmpty())
        return initialScaleMeasure();
    // The cast to unsigned lets one comparison catch negative indexes as well: with a 64-bit
    // qsizetype, -1 becomes 4294967295, which is beyond the end of the list.
    if (qsizetype(unsigned(index)) >= m_scaleCalibrationMeasures.size())
        return m_scaleCalibrationMeasures.first();
    return m_scaleCalibrationMeasures.at(index);
}

void LMCaseCalibrationInfo::setScaleMeasure(const ScaleCalibrationMeasure &measure, int index)
{
    // An index outside the list appends, so the measure may land elsewhere than asked: with one
    // measure stored, index 5 puts the new one at index 1. Callers cannot leave gaps.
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
        // An element that is no object is not skipped. It becomes a measure of 0 mm with both ends
        // at (0, 0), which keeps the indexes of the measures after it.
        const QJsonObject measure = element.toObject();
        const QLineF line = lineFromJson(measure.value(QStringLiteral("line")));
        m_scaleCalibrationMeasures.append({ QLineF(singlePrecision(line.p1()), singlePrecision(line.p2())),
            floatFromJson(measure, QStringLiteral("distMM"), 0) });
    }

    m_rotationCalibrationLines.clear();
    for (const QJsonValue element : object.value(QStringLiteral("rotationCalibrationLines")).toArray())
        m_rotationCalibrationLines.append(lineFromJson(element));

    // A missing match line reads as one with both ends at (0, 0), the same as a line never drawn.
    m_primaryMatchLine = lineFromJson(object.value(QStringLiteral("primaryMatchLine")));
    m_secondaryMatchLine = lineFromJson(object.value(QStringLiteral("secondaryMatchLine")));

    const QJsonObject orientations = object.value(QStringLiteral("baseOrientations")).toObject();
    // Keys that hold a full path are cut to the file name here, and if two of them end in the same
    // name the later one wins. A value that is no whole number, such as 1.5, reads 0.
    for (auto it = orientations.begin(); it != orientations.end(); ++it)
        m_baseOrientations.insert(fileNameOf(it.key()), it.value().toInt(0));

    m_mainPhotoRotation = floatFromJson(object, QStringLiteral("mainPhotoRotation"), 0);
    m_secondaryRotation = floatFromJson(object, QStringLiteral("secondaryRotation"), 0);
    // A scale of 0 would collapse the secondary photo: a case without one keeps the initial 1.
    m_secondaryScale = floatFromJson(object, QStringLiteral("secondaryScale"), 1);
    m_midlineX = floatFromJson(object, QStringLiteral("midlineX"), 0);
    m_secondaryPos = pointFromJson(object.value(QStringLiteral("secondaryPos")));
    m_secondaryAnchorPos = pointFromJson(object.value(QStringLiteral("secondaryAnchorPos")));

    // Must come after midlineX is read, because data without the flag derives it from the
    // position: 12.5 counts as set, 0 as not set. A flag that is present decides alone, and one
    // that is no Boolean reads false.
    if (object.contains(QStringLiteral("isMidlineSet")))
        m_isMidlineSet = object.value(QStringLiteral("isMidlineSet")).toBool(false);
    else
        m_isMidlineSet = m_midlineX != 0;

    // Must come after the measures are read, since data without the flag is judged by the first of
    // them.
    if (object.contains(QStringLiteral("isCalibrationSet"))) {
        m_isCalibrationSet = object.value(QStringLiteral("isCalibrationSet")).toBool(false);
    } else if (m_scaleCalibrationMeasures.isEmpty()) {
        m_isCalibrationSet = false;
    } else {
        // Cases written before the flag existed count as calibrated once both ends of the first
        // segment have left their initial places.
        const ScaleCalibrationMeasure initial = initialScaleMeasure();
        const QLineF first = m_scaleCalibrationMeasures.first().line;
        // One end still in place is enough to count as uncalibrated. A segment from (-180, 5) to
        // (200, 0) fails because its second end never moved; (-180, 5) to (190, 4) passes. QPointF
        // compares approximately, so tiny rounding differences do not count as a move.
        m_isCalibrationSet = !(first.p1() == initial.line.p1() || first.p2() == initial.line.p2());
    }

    // Without the key the present guides stay, while a key with a value that is no object empties
    // them.
    if (object.contains(QStringLiteral("extraGuides")))
        m_extraGuides = object.value(QStringLiteral("extraGuides")).toObject().toVariantMap();
}

// Adds to the caller's object: keys with the same names are overwritten and the others stay. The
// key names are repeated in readJson, which tolerates missing keys, so a name changed on one side
// only would lose the value without an error.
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
    // Writes the raw field, not the getter's 0, so "not set" survives a save. The marker is a
    // finite number that JSON can hold, and it reads back as the same float.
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

MapFieldValue LMCaseCalibrationInfo::toFirestoreMap() const
{
    std::vector<FieldValue> measures;
    for (const ScaleCalibrationMeasure &measure : m_scaleCalibrationMeasures)
        measures.push_back(FieldValue::Map(
            { { "line", lineToCloud(measure.line) }, { "distMM", FieldValue::Double(measure.distMM) } }));
    std::vector<FieldValue> rotationLines;
    for (const QLineF &line : m_rotationCalibrationLines)
        rotationLines.push_back(lineToCloud(line));
    MapFieldValue orientations;
    // The keys are already bare file names, because each path into m_baseOrientations goes through
    // fileNameOf.
    for (auto it = m_baseOrientations.begin(); it != m_baseOrientations.end(); ++it)
        orientations.emplace(it.key().toStdString(), FieldValue::Integer(it.value()));
    MapFieldValue guides;
    // Guides travel as Doubles in the cloud form, so a value that cannot be converted to a number
    // is stored as 0. The JSON form keeps the variant's own type where JSON has one.
    for (auto it = m_extraGuides.begin(); it != m_extraGuides.end(); ++it)
        guides.emplace(it.key().toStdString(), FieldValue::Double(it.value().toDouble()));

    // The vectors and maps are moved from here, so nothing may use them after this statement.
    return {
        { "scaleCalibrationMeasures", FieldValue::Array(std::move(measures)) },
        { "primaryMatchLine", lineToCloud(m_primaryMatchLine) },
        { "secondaryMatchLine", lineToCloud(m_secondaryMatchLine) },
        { "rotationCalibrationLines", FieldValue::Array(std::move(rotationLines)) },
        { "baseOrientations", FieldValue::Map(std::move(orientations)) },
        { "mainPhotoRotation", FieldValue::Double(m_mainPhotoRotation) },
        { "secondaryRotation", FieldValue::Double(m_secondaryRotation) },
        { "secondaryScale", FieldValue::Double(m_secondaryScale) },
        { "secondaryPos", pointToCloud(m_secondaryPos) },
        { "secondaryAnchorPos", pointToCloud(m_secondaryAnchorPos) },
        { "midlineX", FieldValue::Double(m_midlineX) },
        { "isMidlineSet", FieldValue::Boolean(m_isMidlineSet) },
        { "isCalibrationSet", FieldValue::Boolean(m_isCalibrationSet) },
        { "extraGuides", FieldValue::Map(std::move(guides)) },
    };
}

// Lists and maps are emptied first and hold only what the document supplies; without their key
// they end up empty. Match lines, points, numbers and flags are overwritten only by a valid value.
void LMCaseCalibrationInfo::readFirestoreMap(const MapFieldValue &map)
{
    m_scaleCalibrationMeasures.clear();
    const FieldValue *measures = cloudValue(map, "scaleCalibrationMeasures");
    if (measures && measures->is_array()) {
        for (const FieldValue &element : measures->array_value()) {
            // Skipped elements close up the list: if the second of three is damaged, the third
            // becomes measure 1.
            if (!element.is_map())
                continue;
            const MapFieldValue measure = element.map_value();
            const std::optional<QLineF> line = lineFromCloud(cloudValue(measure, "line"), "scale measure line");
            if (!line)
                continue;
            // A measure without a length reads 0, as in the JSON form.
            const std::optional<double> distance = cloudNumber(cloudValue(measure, "distMM"));
            m_scaleCalibrationMeasures.append({ *line, float(distance.value_or(0)) });
        }
    }

    // The outer test keeps a missing key silent, as lineFromCloud would warn about it. An invalid
    // line is logged there, and the present one stays.
    if (const FieldValue *value = cloudValue(map, "primaryMatchLine")) {
        if (const std::optional<QLineF> line = lineFromCloud(value, "primaryMatchLine"))
            m_primaryMatchLine = *line;
    }
    if (const FieldValue *value = cloudValue(map, "secondaryMatchLine")) {
        if (const std::optional<QLineF> line = lineFromCloud(value, "secondaryMatchLine"))
            m_secondaryMatchLine = *line;
    }

    m_rotationCalibrationLines.clear();
    const FieldValue *rotationLines = cloudValue(map, "rotationCalibrationLines");
    if (rotationLines && rotationLines->is_array()) {
        for (const FieldValue &element : rotationLines->array_value()) {
            if (const std::optional<QLineF> line = lineFromCloud(&element, "rotation calibration line"))
                m_rotationCalibrationLines.append(*line);
        }
    }

    m_baseOrientations.clear();
    const FieldValue *orientations = cloudValue(map, "baseOrientations");
    if (orientations && orientations->is_map()) {
        for (const auto &[key, value] : orientations->map_value()) {
            const QString name = QString::fromStdString(key);
            // The number may arrive as a Double of any size, and a plain cast of one outside the
            // range of int is undefined, hence saturatedTruncate.
            if (const std::optional<double> number = cloudNumber(&value))
                m_baseOrientations.insert(fileNameOf(name), saturatedTruncate(*number));
            else
                qCWarning(lmxLoggingCategory)
                    << "Calibration info: baseOrientations entry" << name << "is not a number, ignoring";
        }
    }

    readCloudFloat(map, "mainPhotoRotation", m_mainPhotoRotation);
    readCloudFloat(map, "secondaryRotation", m_secondaryRotation);
    readCloudFloat(map, "secondaryScale", m_secondaryScale);
    readCloudFloat(map, "midlineX", m_midlineX);
    readCloudPoint(map, "secondaryPos", m_secondaryPos);
    readCloudPoint(map, "secondaryAnchorPos", m_secondaryAnchorPos);
    // The flags are taken as stored and not derived from the position or the measures, unlike in
    // readJson. A document without them leaves the present flags in force.
    readCloudFlag(map, "isMidlineSet", m_isMidlineSet);
    readCloudFlag(map, "isCalibrationSet", m_isCalibrationSet);

    m_extraGuides.clear();
    const FieldValue *guides = cloudValue(map, "extraGuides");
    if (guides && guides->is_map()) {
        for (const auto &[key, value] : guides->map_value()) {
            // Entries that are no numbers are dropped without a warning, unlike orientations.
            if (const std::optional<double> number = cloudNumber(&value))
                m_extraGuides.insert(QString::fromStdString(key), *number);
        }
    }
}
