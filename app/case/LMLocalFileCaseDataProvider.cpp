/*
 * Turns the case store's requests into tasks on one shared folder object, which does the actual
 * reading and writing of case information, scene files and the scene list. The asynchronous
 * methods here go through runLocked, so they take turns on that folder's mutex and a failure
 * surfaces through the returned future. The static synchronous read instead builds its own folder
 * object in the calling thread, so it does not wait for those tasks. Reading case information is
 * the one operation that sorts errors by kind: unreadable-here is kept apart from plain failure,
 * which becomes an empty object.
 */
#include "case/LMLocalFileCaseDataProvider.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalCaseFolder.h"
#include "case/LMLocalCaseTasks.h"
#include "platform/ExceptionDescription.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFileInfo>

using LMLocalCaseTasks::runLocked;

namespace {

void logCaseInformationFailure(const QString &folderPath, const QString &reason)
{
    // The two-argument arg() fills both places in one pass, so a folder path that itself contains
    // "%2" is not filled with the reason.
    qCDebug(lmxLoggingCategory).noquote()
        << QStringLiteral("Error reading metadata for case %1: %2").arg(folderPath, reason);
}

} // namespace

LMLocalFileCaseDataProvider::LMLocalFileCaseDataProvider(const QString &folderPath)
    : m_folder(std::make_shared<LMLocalCaseFolder>(folderPath))
{
    // A failure is only logged, so construction succeeds even without a folder.
    if (!makePrivateFolder(folderPath))
        qCDebug(lmxLoggingCategory) << "Error creating bundle path";
}

LMLocalFileCaseDataProvider::~LMLocalFileCaseDataProvider() = default;

QString LMLocalFileCaseDataProvider::casePath() const
{
    return m_folder->path();
}

QString LMLocalFileCaseDataProvider::subfolderPath(const QString &name) const
{
    // QDir::filePath returns an absolute name unchanged, so the name must be relative to stay
    // inside the case folder.
    return QDir(m_folder->path()).filePath(name);
}

QString LMLocalFileCaseDataProvider::makeSubfolder(const QString &name) const
{
    const QString path = subfolderPath(name);
    // The result is not checked: the path is returned whether or not the folder could be made.
    makePrivateFolder(path);
    return path;
}

QJsonObject LMLocalFileCaseDataProvider::readCaseMetaDataSync(const QString &folderPath, QString *notReadableHere)
{
    // Cleared before the first return, so text left from an earlier call cannot pass for this
    // folder's reason.
    if (notReadableHere)
        notReadableHere->clear();
    if (!QFileInfo(folderPath).isDir())
        return {};
    const LMLocalCaseFolder folder(folderPath);
    try {
        return folder.readCaseInformation();
    } catch (const LMCaseDataError &error) {
        logCaseInformationFailure(folderPath, error.message());
        if (notReadableHere && error.kind() == LMCaseDataError::Kind::NotReadableHere)
            *notReadableHere = error.message();
    } catch (...) {
        // Anything else thrown is logged and reads as empty too, without setting *notReadableHere.
        logCaseInformationFailure(folderPath, describeException(std::current_exception()).toString());
    }
    return {};
}

// Takes the mutex although it reads, because a folder in the plain form is converted, and so
// written, on the way.
QFuture<QJsonObject> LMLocalFileCaseDataProvider::readCaseMetaData()
{
    // A case without readable information is an empty object to callers. Information that this
    // installation cannot read is no empty case: the error reaches the caller.
    return runLocked(m_folder, [](LMLocalCaseFolder &folder) {
        try {
            return folder.readCaseInformation();
        } catch (const LMCaseDataError &error) {
            logCaseInformationFailure(folder.path(), error.message());
            // Other exception types are not caught here and fail the future, unlike in the
            // synchronous read.
            if (error.kind() == LMCaseDataError::Kind::NotReadableHere)
                throw;
            return QJsonObject();
        }
    });
}

QFuture<void> LMLocalFileCaseDataProvider::writeCaseMetaData(const QJsonObject &caseInfo)
{
    // Captured by value, as the caller's reference may be gone when the task runs.
    return runLocked(m_folder, [caseInfo](LMLocalCaseFolder &folder) { folder.writeCaseInformation(caseInfo); });
}

QFuture<QJsonArray> LMLocalFileCaseDataProvider::readSceneMetaData()
{
    return runLocked(m_folder, [](LMLocalCaseFolder &folder) { return folder.readSceneList(); });
}

QFuture<void> LMLocalFileCaseDataProvider::writeScenesMetaData(const QJsonArray &scenesMeta)
{
    return runLocked(m_folder, [scenesMeta](LMLocalCaseFolder &folder) { folder.writeSceneList(scenesMeta); });
}

// Asks about the stand-alone scene list, not about a single scene's payload.
QFuture<bool> LMLocalFileCaseDataProvider::hasSceneFile()
{
    return runLocked(m_folder, [](LMLocalCaseFolder &folder) { return folder.hasSceneList(); });
}

QFuture<QByteArray> LMLocalFileCaseDataProvider::readSceneData(const QUuid &sceneId)
{
    return runLocked(m_folder, [sceneId](LMLocalCaseFolder &folder) {
        return folder.readSceneFile(sceneId, LMLocalCaseFolder::SceneFile::Payload);
    });
}

QFuture<QByteArray> LMLocalFileCaseDataProvider::readSceneDataJson(const QUuid &sceneId)
{
    return runLocked(m_folder, [sceneId](LMLocalCaseFolder &folder) {
        return folder.readSceneFile(sceneId, LMLocalCaseFolder::SceneFile::Json);
    });
}

QFuture<void> LMLocalFileCaseDataProvider::writeSceneData(const QUuid &sceneId, const QByteArray &data)
{
    return runLocked(m_folder, [sceneId, data](LMLocalCaseFolder &folder) {
        folder.writeSceneFile(sceneId, LMLocalCaseFolder::SceneFile::Payload, data);
    });
}

QFuture<void> LMLocalFileCaseDataProvider::writeSceneDataJson(const QUuid &sceneId, const QByteArray &data)
{
    return runLocked(m_folder, [sceneId, data](LMLocalCaseFolder &folder) {
        folder.writeSceneFile(sceneId, LMLocalCaseFolder::SceneFile::Json, data);
    });
}

QFuture<bool> LMLocalFileCaseDataProvider::deleteSceneData(const QUuid &sceneId)
{
    return runLocked(m_folder, [sceneId](LMLocalCaseFolder &folder) { return folder.deleteSceneFile(sceneId); });
}
