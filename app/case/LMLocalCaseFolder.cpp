#include "case/LMLocalCaseFolder.h"

#include "case/AtomicFileReplacement.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseInfoFrame.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QString caseInfoFileName = QStringLiteral("caseInfo.dat");
const QString plainCaseInfoFileName = QStringLiteral("caseInfo.json");
const QString sceneListFileName = QStringLiteral("scenesInfo.json");
// A file's name with this appended holds the content of a replacement that did not finish; readers take
// it when the file itself is missing.
const QString temporarySuffix = QStringLiteral(".temp");

// Replaces the file whole; the prefixes name the failed step in the error.
void replaceFile(const QString &path, const QByteArray &data, const QString &openFailure, const QString &writeFailure)
{
    AtomicFileReplacement file(path);
    if (!file.open()) {
        qCDebug(lmxLoggingCategory).noquote() << "Opening failed:" << path << file.errorString();
        throw LMCaseDataError(openFailure + path);
    }
    if (!file.write(data) || !file.commit()) {
        qCDebug(lmxLoggingCategory).noquote() << "Writing failed:" << path << file.errorString();
        throw LMCaseDataError(writeFailure + path);
    }
}

void replacePlainFile(const QString &path, const QByteArray &data)
{
    replaceFile(path, data, QStringLiteral("Cannot open file for writing: "), QStringLiteral("Cannot write file: "));
}

QString sceneFileName(const QUuid &sceneId, LMLocalCaseFolder::SceneFile kind)
{
    const QString suffix
        = kind == LMLocalCaseFolder::SceneFile::Payload ? QStringLiteral(".scene") : QStringLiteral(".json");
    return sceneId.toString(QUuid::WithBraces) + suffix;
}

} // namespace

LMLocalCaseFolder::LMLocalCaseFolder(const QString &path)
    : m_path(path)
{
}

QString LMLocalCaseFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

bool LMLocalCaseFolder::exists() const
{
    return QFileInfo(m_path).isDir();
}

void LMLocalCaseFolder::checkExists() const
{
    if (!exists())
        throw LMCaseDataError(QStringLiteral("Case bundle doesn't exist: ") + m_path);
}

QJsonObject LMLocalCaseFolder::readCaseInformation() const
{
    checkExists();
    return QJsonDocument::fromJson(readCaseInformationBytes()).object();
}

QByteArray LMLocalCaseFolder::readCaseInformationBytes() const
{
    const QString framedPath = filePath(caseInfoFileName);
    if (QFileInfo::exists(framedPath))
        return readFramedCaseInformation(framedPath);
    // A write that stopped between removing the old file and putting the new one in place.
    const QString pendingPath = framedPath + temporarySuffix;
    if (QFileInfo::exists(pendingPath))
        return readFramedCaseInformation(pendingPath);
    return convertPlainCaseInformation();
}

QByteArray LMLocalCaseFolder::readFramedCaseInformation(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray json;
    if (!LMCaseInfoFrame::decode(file, &json))
        throw LMCaseDataError(QStringLiteral("Case information data corrupt: ") + path);
    return json;
}

void LMLocalCaseFolder::writeFramedCaseInformation(const QString &path, const QByteArray &json) const
{
    const QByteArray frame = LMCaseInfoFrame::encode(json);
    if (frame.isEmpty())
        throw LMCaseDataError(QStringLiteral("Cannot write case info file: ") + path);
    replaceFile(path, frame, QStringLiteral("Cannot open case info file for writing: "),
        QStringLiteral("Cannot write case info file: "));
}

QByteArray LMLocalCaseFolder::convertPlainCaseInformation() const
{
    const QString plainPath = filePath(plainCaseInfoFileName);
    if (!QFileInfo::exists(plainPath)) {
        const QString plainPendingPath = plainPath + temporarySuffix;
        if (!QFileInfo::exists(plainPendingPath))
            throw LMCaseDataError(
                QStringLiteral("Case bundle malformed: no metadata in ") + QDir(m_path).absolutePath());
        QFile::rename(plainPendingPath, plainPath);
    }
    QFile plainFile(plainPath);
    if (!plainFile.open(QIODevice::ReadOnly))
        throw LMCaseDataError(QStringLiteral("Cannot open case metadata: ") + plainPath);
    const QByteArray json = plainFile.readAll();
    if (plainFile.error() != QFileDevice::NoError)
        throw LMCaseDataError(QStringLiteral("Cannot open case metadata: ") + plainPath);
    plainFile.close();

    // The plain file goes only once the new one is on disk and reads back as case information; until
    // then the folder keeps its only readable copy.
    const QString framedPath = filePath(caseInfoFileName);
    try {
        writeFramedCaseInformation(framedPath, json);
        if (!QJsonDocument::fromJson(readFramedCaseInformation(framedPath)).isObject())
            throw LMCaseDataError(QStringLiteral("Case information does not read back: ") + framedPath);
    } catch (const LMCaseDataError &error) {
        qCDebug(lmxLoggingCategory).noquote() << "Case metadata stays in its plain form:" << error.message();
        return json;
    }
    QFile::remove(plainPath);
    AtomicFileReplacement::syncFolder(m_path);
    return json;
}

void LMLocalCaseFolder::writeCaseInformation(const QJsonObject &caseInfo) const
{
    checkExists();
    const QString path = filePath(caseInfoFileName);
    writeFramedCaseInformation(path, QJsonDocument(caseInfo).toJson(QJsonDocument::Indented));
}

QByteArray LMLocalCaseFolder::readSceneFile(const QUuid &sceneId, SceneFile kind) const
{
    checkExists();
    QString path = filePath(sceneFileName(sceneId, kind));
    if (!QFileInfo::exists(path)) {
        path += temporarySuffix;
        if (!QFileInfo::exists(path))
            throw LMCaseDataError(QStringLiteral("Case bundle malformed: no file for scene %1 in %2")
                                      .arg(sceneId.toString(QUuid::WithBraces), m_path));
    }
    // Empty bytes make callers drop the scene, so an unreadable file must fail rather than read as empty.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LMCaseDataError(QStringLiteral("Cannot open file for reading: ") + path);
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw LMCaseDataError(QStringLiteral("Cannot read file: ") + path);
    return data;
}

void LMLocalCaseFolder::writeSceneFile(const QUuid &sceneId, SceneFile kind, const QByteArray &data) const
{
    checkExists();
    replacePlainFile(filePath(sceneFileName(sceneId, kind)), data);
}

bool LMLocalCaseFolder::deleteSceneFile(const QUuid &sceneId) const
{
    const QString path = filePath(sceneFileName(sceneId, SceneFile::Payload));
    return QFileInfo::exists(path) && QFile::remove(path);
}

QJsonArray LMLocalCaseFolder::readSceneList() const
{
    checkExists();
    QString path = filePath(sceneListFileName);
    qCDebug(lmxLoggingCategory).noquote() << "Reading scene metadata from: " + path;
    if (!QFileInfo::exists(path))
        path += temporarySuffix;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

void LMLocalCaseFolder::writeSceneList(const QJsonArray &scenesMeta) const
{
    checkExists();
    replacePlainFile(filePath(sceneListFileName), QJsonDocument(scenesMeta).toJson(QJsonDocument::Indented));
}

bool LMLocalCaseFolder::hasSceneList() const
{
    return exists() && QFileInfo::exists(filePath(sceneListFileName));
}
