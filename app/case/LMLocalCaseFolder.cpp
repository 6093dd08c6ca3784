/*
 * Reads and writes the files of one case's bundle folder: the enciphered case information, the
 * scene list and two kinds of file per scene. Reads take a file under its own name first and its
 * ".temp" form when that is missing, and go through openForReading, which refuses symbolic links.
 * Writes check the path for links and then replace the file whole through replaceFile. Case
 * information found only in plain JSON is converted to the framed form on the first read. Failures
 * mostly surface as LMCaseDataError, whose NotReadableHere kind sets apart cases that this
 * installation cannot read from malformed ones.
 */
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

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The name keeps the braces of the id, as in "{id}.scene" for a payload and "{id}.json" for
    // the other kind. Reading, writing and deleting all build it here, so a change of form would
    // orphan the files already stored.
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

// Walks from the bundle folder down to the path and answers false at the first link. For the
// folder "/g/c" and the path "/g/c/caseInfo.dat" it looks at "/g/c" and then at
// "/g/c/caseInfo.dat"; folders above the bundle, here "/g", are not looked at. A path that does
// not lie in the bundle is refused too.
bool LMLocalCaseFolder::isFreeOfLinks(const QString &path) const
{
    const QString folder = QDir::cleanPath(m_path);
    const QString target = QDir::cleanPath(path);
    QStringList below;
    if (target != folder) {
        // The added slash keeps a sibling out: "/g/cc/x" starts with "/g/c" but not with "/g/c/".
        if (!target.startsWith(folder + QLatin1Char('/')))
            return false;
        below = target.mid(folder.size() + 1).split(QLatin1Char('/'));
    }
    QString current = folder;
    // The round with i = -1 checks the bundle folder itself before a part is added; for the
    // folder's own path, where below is empty, it is the only round.
    for (qsizetype i = -1; i < below.size(); ++i) {
        if (i >= 0)
            current += QLatin1Char('/') + below.at(i);
        struct stat status;
        if (::lstat(QFile::encodeName(current).constData(), &status) != 0)
            return true; // nothing further exists, so nothing further leads elsewhere
        if (S_ISLNK(status.st_mode))
            return false;
    }
    return true;
}

void LMLocalCaseFolder::refuseLinks(const QString &path) const
{
    if (!isFreeOfLinks(path))
        throw LMCaseDataError(
            QStringLiteral("Case bundle holds a symbolic link: ") + path, LMCaseDataError::Kind::NotReadableHere);
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing. The
// readers then go on to openForReading, which throws for it, instead of turning to the ".temp"
// file as if nothing were there.
bool LMLocalCaseFolder::entryExists(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// A link throws, while another failure to open answers false and leaves the choice to the caller:
// readSceneFile turns it into an error, readSceneList into an empty list.
bool LMLocalCaseFolder::openForReading(QFile &file, const QString &path) const
{
    refuseLinks(path);
    // The entry may have become a link since: it is not opened then.
    bool isLink = false;
    if (openUnlessLink(file, path, &isLink))
        return true;
    if (isLink)
        throw LMCaseDataError(
            QStringLiteral("Case bundle holds a symbolic link: ") + path, LMCaseDataError::Kind::NotReadableHere);
    return false;
}

bool LMLocalCaseFolder::openUnlessLink(QFile &file, const QString &path, bool *isLink)
{
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link. It does not
    // cover the folders before it; refuseLinks looks at those from the bundle folder down.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // errno has to be read here, before another call can change it.
    if (isLink)
        *isLink = descriptor < 0 && errno == ELOOP;
    if (descriptor < 0)
        return false;
    // Only a plain file reads as one: a folder or a device in its place does not open.
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    // With AutoCloseHandle the QFile closes the descriptor once it has opened it. Until then it
    // belongs to this method, which is why the failing branches close it themselves.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

QJsonObject LMLocalCaseFolder::readCaseInformation() const
{
    checkExists();
    return QJsonDocument::fromJson(readCaseInformationBytes()).object();
}

// The order decides which form counts: the framed file, its pending replacement, then the plain
// JSON. A framed file that exists but does not decode throws and does not fall through, so an
// older form is never taken silently in its place.
QByteArray LMLocalCaseFolder::readCaseInformationBytes() const
{
    const QString framedPath = filePath(caseInfoFileName);
    if (entryExists(framedPath))
        return readFramedCaseInformation(framedPath);
    // A write that stopped between removing the old file and putting the new one in place.
    const QString pendingPath = framedPath + temporarySuffix;
    if (entryExists(pendingPath))
        return readFramedCaseInformation(pendingPath);
    return convertPlainCaseInformation();
}

QByteArray LMLocalCaseFolder::readFramedCaseInformation(const QString &path) const
{
    QFile file;
    if (!openForReading(file, path))
        return {};
    QByteArray json;
    switch (LMCaseInfoFrame::decode(file, &json)) {
    case LMCaseInfoFrame::Decoded::Whole:
        return json;
    // Leaves the switch for the throw after it, which reports the data as corrupt.
    case LMCaseInfoFrame::Decoded::NotAFrame:
        break;
    case LMCaseInfoFrame::Decoded::NotACaseFile:
        throw LMCaseDataError(QStringLiteral("Case information is not a case file: ") + path);
    // This outcome and OtherKey carry NotReadableHere: the case may be whole and open with a newer
    // program or another key, so callers can tell it from a broken file.
    case LMCaseInfoFrame::Decoded::UnknownFormat:
        throw LMCaseDataError(QStringLiteral("Case information was saved by a newer version of Lumora: ") + path,
            LMCaseDataError::Kind::NotReadableHere);
    case LMCaseInfoFrame::Decoded::OtherKey:
        throw LMCaseDataError(QStringLiteral("Case information cannot be read with this installation's key: ") + path,
            LMCaseDataError::Kind::NotReadableHere);
    }
    throw LMCaseDataError(QStringLiteral("Case information data corrupt: ") + path);
}

void LMLocalCaseFolder::writeFramedCaseInformation(const QString &path, const QByteArray &json) const
{
    // Enciphering comes before the file is touched. An empty frame means that it failed, for
    // example without a key, and the stored file then stays as it was.
    const QByteArray frame = LMCaseInfoFrame::encode(json);
    if (frame.isEmpty())
        throw LMCaseDataError(QStringLiteral("Cannot write case info file: ") + path);
    refuseLinks(path);
    replaceFile(path, frame, QStringLiteral("Cannot open case info file for writing: "),
        QStringLiteral("Cannot write case info file: "));
}

QByteArray LMLocalCaseFolder::convertPlainCaseInformation() const
{
    // The pending plain file stands in for a missing plain file. Nothing is renamed or removed until the
    // framed file is on disk and reads back: a conversion that fails leaves the folder as it was.
    QString plainPath = filePath(plainCaseInfoFileName);
    if (!entryExists(plainPath)) {
        plainPath += temporarySuffix;
        if (!entryExists(plainPath))
            throw LMCaseDataError(
                QStringLiteral("Case bundle malformed: no metadata in ") + QDir(m_path).absolutePath());
    }
    QFile plainFile;
    if (!openForReading(plainFile, plainPath))
        throw LMCaseDataError(QStringLiteral("Cannot open case metadata: ") + plainPath);
    const QByteArray json = plainFile.readAll();
    // readAll returns what it got even when reading stopped on an error, so only the error state
    // tells a cut-off text from a whole one.
    if (plainFile.error() != QFileDevice::NoError)
        throw LMCaseDataError(QStringLiteral("Cannot open case metadata: ") + plainPath);
    plainFile.close();
    // Plain text that is no case information is left as it is: converting it would only hide it.
    if (!QJsonDocument::fromJson(json).isObject())
        throw LMCaseDataError(QStringLiteral("Case metadata is not readable: ") + plainPath);

    const QString framedPath = filePath(caseInfoFileName);
    // Failures in here do not reach the caller: the plain text is already in memory and is
    // returned. The framed file is taken away again because readCaseInformationBytes would prefer
    // it; with it gone, the next read finds the plain file and tries the conversion anew.
    try {
        writeFramedCaseInformation(framedPath, json);
        // The comparison is byte for byte with the text just read, so the plain file is removed
        // only after the framed one has proved to decipher to the same content.
        if (readFramedCaseInformation(framedPath) != json)
            throw LMCaseDataError(QStringLiteral("Case information does not read back: ") + framedPath);
    } catch (const LMCaseDataError &error) {
        // The framed file did not exist before (the reader looks for it first).
        if (entryExists(framedPath) && isFreeOfLinks(framedPath))
            QFile::remove(framedPath);
        qCDebug(lmxLoggingCategory).noquote() << "Case metadata stays in its plain form:" << error.message();
        return json;
    }
    QFile::remove(plainPath);
    AtomicFileReplacement::syncFolder(m_path);
    return json;
}

// Does not touch a plain "caseInfo.json" that may still lie in the folder; the framed file written
// here takes precedence over it in later reads.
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
    if (!entryExists(path)) {
        path += temporarySuffix;
        if (!entryExists(path))
            throw LMCaseDataError(QStringLiteral("Case bundle malformed: no file for scene %1 in %2")
                                      .arg(sceneId.toString(QUuid::WithBraces), m_path));
    }
    // Empty bytes make callers drop the scene, so an unreadable file must fail rather than read as empty.
    QFile file;
    if (!openForReading(file, path))
        throw LMCaseDataError(QStringLiteral("Cannot open file for reading: ") + path);
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw LMCaseDataError(QStringLiteral("Cannot read file: ") + path);
    return data;
}

void LMLocalCaseFolder::writeSceneFile(const QUuid &sceneId, SceneFile kind, const QByteArray &data) const
{
    checkExists();
    const QString path = filePath(sceneFileName(sceneId, kind));
    refuseLinks(path);
    replacePlainFile(path, data);
}

// Removes the payload file only and does not throw for a link. False covers a link, a missing file
// and a failed removal alike.
bool LMLocalCaseFolder::deleteSceneFile(const QUuid &sceneId) const
{
    const QString path = filePath(sceneFileName(sceneId, SceneFile::Payload));
    if (!isFreeOfLinks(path)) {
        qCWarning(lmxLoggingCategory).noquote() << "Case bundle holds a symbolic link; not removed:" << path;
        return false;
    }
    return QFileInfo::exists(path) && QFile::remove(path);
}

QJsonArray LMLocalCaseFolder::readSceneList() const
{
    checkExists();
    QString path = filePath(sceneListFileName);
    qCDebug(lmxLoggingCategory).noquote() << "Reading scene metadata from: " + path;
    if (!entryExists(path))
        path += temporarySuffix;
    QFile file;
    // A missing list is no error, unlike missing case information: the answer is an empty array,
    // as it is for text that does not parse as an array.
    if (!entryExists(path) || !openForReading(file, path))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

void LMLocalCaseFolder::writeSceneList(const QJsonArray &scenesMeta) const
{
    checkExists();
    const QString path = filePath(sceneListFileName);
    // The check comes before the replacement, so a link found in the path stops the write with an
    // exception and the list stays as it was.
    refuseLinks(path);
    replacePlainFile(path, QJsonDocument(scenesMeta).toJson(QJsonDocument::Indented));
}

bool LMLocalCaseFolder::hasSceneList() const
{
    // Asks for the finished file only; the ".temp" form that readSceneList also accepts does not
    // count here.
    return exists() && QFileInfo::exists(filePath(sceneListFileName));
}
