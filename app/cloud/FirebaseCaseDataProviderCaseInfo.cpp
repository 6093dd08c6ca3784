// The provider's case information: "caseInfo.dat" in the case folder, the cloud case document, the
// scene list and the active scene.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/CpuPool.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseFile.h"
#include "case/LMCaseInfoFrame.h"
#include "cloud/FbBridge.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/client/firebase/firestore/DocumentSnapshot.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <QUuid>

#include <stdexcept>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

const QString caseInfoFileName = QStringLiteral("caseInfo.dat");
const QString plainCaseInfoFileName = QStringLiteral("caseInfo.json");
const QString sceneListFileName = QStringLiteral("scenesInfo.json");
// Present while the cloud document may lack the case information of "caseInfo.dat": written before each
// cloud write with a token of its own, dropped by the success of the write that holds the same token.
// Hidden, so that listings of the case's files pass it by.
const QString unsentMarkerFileName = QStringLiteral(".caseInfo.unsent");

// The case information JSON of the case folder. Throws std::runtime_error for a frame that is not whole
// and for a folder without case information; a frame file that cannot be opened gives empty bytes.
QByteArray readCaseInfoBytes(const QDir &folder)
{
    const QString framedPath = folder.filePath(caseInfoFileName);
    if (QFileInfo::exists(framedPath)) {
        QFile file(framedPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qCCritical(lmxLoggingCategory).noquote() << "Cannot open case information file:" << framedPath;
            return {};
        }
        QByteArray json;
        if (LMCaseInfoFrame::decode(file, &json) != LMCaseInfoFrame::Decoded::Whole)
            throw std::runtime_error("Error: Case information data corrupt");
        return json;
    }
    const QString plainPath = folder.filePath(plainCaseInfoFileName);
    if (!QFileInfo::exists(plainPath)) {
        const QString pendingPath = plainPath + QStringLiteral(".temp");
        if (!QFileInfo::exists(pendingPath))
            throw std::runtime_error("Case bundle malformed: no metadata");
        QFile::rename(pendingPath, plainPath);
    }
    QFile plainFile(plainPath);
    if (!plainFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("Error reading case metadata");
    return plainFile.readAll();
}

// The bytes of a "caseInfo.dat" file holding the JSON.
QByteArray encodeCaseInfo(const QByteArray &json)
{
    return LMCaseInfoFrame::encode(json);
}

// A scratch case, silent for its whole life, that normalises case information into its two forms:
// members the case does not keep are dropped, missing ones take its defaults.
class ScratchCase
{
public:
    ScratchCase() { m_case.blockSignals(true); }
    explicit ScratchCase(const QJsonObject &json)
        : ScratchCase()
    {
        m_case.readFromJson(json);
    }

    LMCaseFile &file() { return m_case; }
    QJsonObject json() const
    {
        QJsonObject object;
        m_case.writeCaseJson(object);
        return object;
    }

private:
    LMCaseFile m_case { static_cast<QObject *>(nullptr) };
};

// The cloud form of a scene list: its objects in order, every member as a string (other types as "").
FieldValue cloudSceneList(const QJsonArray &scenes)
{
    std::vector<FieldValue> entries;
    for (const QJsonValue &scene : scenes) {
        if (!scene.isObject())
            continue;
        MapFieldValue entry;
        const QJsonObject object = scene.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            entry[member.key().toStdString()] = FieldValue::String(member.value().toString().toStdString());
        entries.push_back(FieldValue::Map(std::move(entry)));
    }
    return FieldValue::Array(std::move(entries));
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QString FirebaseCaseDataProvider::unsentMarker() const
{
    return hasCaseFolder() ? readTextFile(localPath(unsentMarkerFileName)) : QString();
}

QJsonObject FirebaseCaseDataProvider::withOwnerUid(QJsonObject object)
{
    return object.isEmpty() ? object : withSignedInOwner(std::move(object));
}

QJsonObject FirebaseCaseDataProvider::withSignedInOwner(QJsonObject object)
{
    if (!object.value(QStringLiteral("owner_uid")).toString().isEmpty())
        return object;
    const QString userId = signedInUserId();
    if (!userId.isEmpty())
        object.insert(QStringLiteral("owner_uid"), userId);
    return object;
}

QFuture<QJsonObject> FirebaseCaseDataProvider::readCaseMetaData()
{
    if (!hasCaseFolder() || !m_caseDocument.is_valid())
        return QtFuture::makeReadyFuture(withOwnerUid(readLocalCaseMetaData()));
    const QFuture<FbResult<MapFieldValue>> read = FbBridge::convert(m_caseDocument.Get(), this,
        [](const DocumentSnapshot &document) { return document.exists() ? document.GetData() : MapFieldValue(); });
    return lmBindContinuation(this, read, [this](const FbResult<MapFieldValue> &result) {
        if (!result.ok) {
            m_remoteDocumentState = DocumentUnknown;
            qCCritical(lmxLoggingCategory).noquote()
                << "Error getting case document from Firestore:" << result.errorMessage;
            return withOwnerUid(readLocalCaseMetaData());
        }
        m_remoteDocumentState = result.value.empty() ? DocumentAbsent : DocumentPresent;
        if (result.value.empty())
            return withOwnerUid(readLocalCaseMetaData());
        // A local edit the cloud has not confirmed is newer than the cloud's copy.
        if (!unsentMarker().isEmpty()) {
            const QJsonObject local = readLocalCaseMetaData();
            if (!local.isEmpty())
                return withOwnerUid(local);
        }
        try {
            ScratchCase scratch;
            scratch.file().readFromFirestoreMap(result.value);
            QJsonObject object = scratch.json();
            const auto photos = result.value.find("photos");
            if (photos == result.value.end() || !photos->second.is_array())
                object.remove(QStringLiteral("photos"));
            if (!object.isEmpty())
                return withOwnerUid(object);
        } catch (const std::exception &error) {
            qCCritical(lmxLoggingCategory).noquote() << "Error reading case file from Firestore:" << error.what();
        }
        return withOwnerUid(readLocalCaseMetaData());
    });
}

QJsonObject FirebaseCaseDataProvider::readLocalCaseMetaData() const
{
    if (!hasCaseFolder() || !QFileInfo(m_caseFolder).isDir())
        return {};
    const QDir folder(m_caseFolder);
    QByteArray bytes;
    try {
        bytes = readCaseInfoBytes(folder);
    } catch (const std::exception &error) {
        qCCritical(lmxLoggingCategory).noquote() << "Error reading local case metadata:" << error.what();
        return {};
    }
    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue scenes = object.value(QStringLiteral("scenes_meta"));
    if (!scenes.isArray() || scenes.toArray().isEmpty()) {
        QFile sceneList(folder.filePath(sceneListFileName));
        if (sceneList.open(QIODevice::ReadOnly)) {
            const QJsonDocument list = QJsonDocument::fromJson(sceneList.readAll());
            if (list.isArray() && !list.array().isEmpty())
                object.insert(QStringLiteral("scenes_meta"), list.array());
        }
    }
    return object;
}

QFuture<void> FirebaseCaseDataProvider::writeCaseMetaData(const QJsonObject &json)
{
    return lmBindContinuation(
        this, writeCaseMetaDataImpl(json, false, {}, false), [path = localPath(caseInfoFileName)](bool written) {
            if (!written)
                throw LMCaseDataError(QStringLiteral("Cannot write case info file: ") + path);
        });
}

QFuture<bool> FirebaseCaseDataProvider::writeCaseMetaDataWithFields(
    const QJsonObject &json, FieldMap extraFields, bool documentExists)
{
    return writeCaseMetaDataImpl(json, true, std::move(extraFields), documentExists);
}

QFuture<bool> FirebaseCaseDataProvider::writeCaseMetaDataImpl(
    const QJsonObject &caseJson, bool awaitCloudResult, FieldMap extraFields, bool omitLastModifiedDate)
{
    // A case that names no owner is the signed-in user's: the cloud takes no other owner from its writer.
    const QJsonObject json = withSignedInOwner(caseJson);
    bool isSample = false;
    QByteArray text;
    {
        ScratchCase scratch(json);
        isSample = scratch.file().isSampleCase();
        text = QJsonDocument(scratch.json()).toJson(QJsonDocument::Indented);
    }

    // Enciphering is slow enough to keep off this thread.
    auto encoded = std::make_shared<QPromise<QByteArray>>();
    encoded->start();
    const QFuture<QByteArray> frame = encoded->future();
    cpuPool()->start([encoded, guard = QPointer<FirebaseCaseDataProvider>(this), text] {
        encoded->addResult(guard ? encodeCaseInfo(text) : QByteArray());
        encoded->finish();
    });

    const QPointer<FirebaseCaseDataProvider> guard(this);
    return lmBindContinuation(this, frame,
        [this, guard, isSample, json, awaitCloudResult, extraFields = std::move(extraFields), omitLastModifiedDate](
            const QByteArray &bytes) mutable -> QFuture<bool> {
            if (!guard)
                return QtFuture::makeReadyFuture(false);
            const bool written = !bytes.isEmpty() && writeLocalFile(caseInfoFileName, bytes);
            if (isSample || !hasCaseFolder())
                return QtFuture::makeReadyFuture(written);

            MapFieldValue fields;
            {
                ScratchCase scratch(json);
                fields = scratch.file().writeCaseFirestoreMap();
            }
            if (omitLastModifiedDate)
                fields.erase("lastModifiedDate");
            for (auto &[name, value] : extraFields)
                fields[name] = value;

            // Only a local file that holds this edit may be sent again later.
            QString marker;
            if (written) {
                marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
                writeLocalFile(unsentMarkerFileName, marker.toUtf8());
            }
            const QFuture<bool> sent = sendCaseDocument(fields, marker);
            return awaitCloudResult ? sent : QtFuture::makeReadyFuture(written);
        })
        .unwrap();
}

QFuture<bool> FirebaseCaseDataProvider::sendCaseDocument(const FieldMap &fields, const QString &marker)
{
    const auto operation = [this, fields] {
        return FbBridge::convert(m_caseDocument.Set(fields, firebase::firestore::SetOptions::Merge()), this);
    };
    return lmBindContinuation(
        this, FbPermissionRetry::run(operation, this), [this, marker](const FbResult<void> &result) {
            if (!result.ok) {
                qCCritical(lmxLoggingCategory) << "Error writing case metadata:" << result.errorMessage;
                return false;
            }
            m_remoteDocumentState = DocumentPresent;
            if (!marker.isEmpty() && unsentMarker() == marker)
                removeLocalFile(unsentMarkerFileName);
            return true;
        });
}

void FirebaseCaseDataProvider::resendUnsentCaseInformation()
{
    const QString marker = unsentMarker();
    if (marker.isEmpty() || !m_caseDocument.is_valid())
        return;
    const QJsonObject local = withOwnerUid(readLocalCaseMetaData());
    if (local.isEmpty()) {
        qCCritical(lmxLoggingCategory).noquote() << "Unsent case information cannot be read:" << m_caseId;
        return;
    }
    MapFieldValue fields;
    {
        ScratchCase scratch(local);
        if (scratch.file().isSampleCase()) {
            removeLocalFile(unsentMarkerFileName);
            return;
        }
        fields = scratch.file().writeCaseFirestoreMap();
    }
    qCDebug(lmxLoggingCategory).noquote() << "Sending unsent case information of" << m_caseId;
    sendCaseDocument(fields, marker);
}

QFuture<void> FirebaseCaseDataProvider::writeScenesMetaData(const QJsonArray &scenes)
{
    if (!hasCaseFolder() || !m_caseDocument.is_valid())
        return QtFuture::makeReadyFuture();
    QSaveFile file(localPath(sceneListFileName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(scenes).toJson(QJsonDocument::Indented));
        file.commit();
    }
    const QFuture<FbResult<void>> update
        = FbBridge::convert(m_caseDocument.Update({ { "scenes_meta", cloudSceneList(scenes) } }), this);
    return lmBindContinuation(this, update, [](const FbResult<void> &result) {
        if (!result.ok)
            qCCritical(lmxLoggingCategory) << "Failed to write scene metadata to Firestore:" << result.errorMessage;
    });
}

QFuture<void> FirebaseCaseDataProvider::writeActiveSceneId(const QString &sceneId)
{
    if (!hasCaseFolder() || !m_caseDocument.is_valid())
        return QtFuture::makeReadyFuture();
    const MapFieldValue fields { { "active_scene_id", FieldValue::String(sceneId.toStdString()) } };
    const auto operation = [this, fields] { return FbBridge::convert(m_caseDocument.Update(fields), this); };
    return lmBindContinuation(this, FbPermissionRetry::run(operation, this), [](const FbResult<void> &result) {
        if (!result.ok)
            qCCritical(lmxLoggingCategory) << "Failed to write active scene id:" << result.errorMessage;
    });
}
