/*
 * Hands out the cipher key for stored case information: the build's own key when there is one,
 * else a 32-character text kept in a file of the user's. caseStoreKey takes that text from memory,
 * then from the file, and makes the file only when it is missing. The mutex stays held through the
 * file work, so threads of one process make at most one key between them; between processes the
 * link step in makeKeyFile decides whose key stays. A failure throws before the cache is filled,
 * so the next call starts again from the file.
 */
#include "case/LMCaseStoreKey.h"

#include "case/AtomicFileReplacement.h"
#include "case/LMCaseDataError.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Made by CMake from the build's setting: the key's bytes, or empty.
QByteArray builtInCaseStoreKey();

namespace {

constexpr int keyLength = 32;
const char keyAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

QMutex keyMutex; // guards cachedKey
QByteArray cachedKey;

bool isKeyText(const QByteArray &text)
{
    if (text.size() != keyLength)
        return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    // The cases themselves are whole: nothing may take them for unreadable ones.
    throw LMCaseDataError(QStringLiteral("Cannot read or make the case key %1: %2").arg(path, reason),
        LMCaseDataError::Kind::NotReadableHere);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The key in the file; an empty array when there is no file.
QByteArray readKeyFile(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        // Only a missing file counts as no key. Another error, such as a refused permission, must
        // throw, because an empty answer leads caseStoreKey to make a new key.
        if (errno == ENOENT)
            return {};
        fail(path, systemError(errno));
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        fail(path, file.errorString());
    }
    // Two bytes beyond the key let in the line end that makeKeyFile writes (32 + 1 = 33 bytes) and
    // still show a longer text: 34 letters give a size of 34, which isKeyText refuses.
    const QByteArray text = file.read(keyLength + 2).trimmed();
    if (!isKeyText(text))
        fail(path, QStringLiteral("the file holds no key"));
    return text;
}

QByteArray randomKeyText()
{
    QByteArray text(keyLength, Qt::Uninitialized);
    // sizeof counts the closing zero, so 37 - 1 = 36 is the exclusive bound and the index runs
    // from 0 to 35.
    for (char &c : text)
        c = keyAlphabet[QRandomGenerator::system()->bounded(int(sizeof keyAlphabet - 1))];
    return text;
}

// Writes a new key under a name of its own and links it in: the file appears whole, and when another
// process made one meanwhile, that one stays and is used.
QByteArray makeKeyFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateFolder(folder))
        fail(path, QStringLiteral("the folder cannot be made"));
    const QByteArray text = randomKeyText();
    const QString pending = path + QStringLiteral(".%1.new").arg(::getpid());
    const QByteArray pendingName = QFile::encodeName(pending);
    const int descriptor
        = ::open(pendingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        fail(path, systemError(errno));
    const QByteArray content = text + '\n';
    // The umask can take bits from the mode given to open; fchmod sets exactly read and write for
    // the user. fsync comes before the link, so the bytes are on disk before the final name
    // exists.
    const bool written = ::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0
        && ::write(descriptor, content.constData(), size_t(content.size())) == content.size()
        && ::fsync(descriptor) == 0;
    const int writeError = errno;
    ::close(descriptor);
    if (!written) {
        ::unlink(pendingName.constData());
        fail(path, systemError(writeError));
    }
    // link fails with EEXIST where a rename would replace the file, so a key that another process
    // already uses survives.
    const bool linked = ::link(pendingName.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkError = errno;
    ::unlink(pendingName.constData());
    if (!linked) {
        if (linkError != EEXIST)
            fail(path, systemError(linkError));
        return readKeyFile(path);
    }
    AtomicFileReplacement::syncFolder(folder);
    return text;
}

} // namespace

QByteArray caseStoreKey()
{
    const QByteArray builtIn = builtInCaseStoreKey();
    if (!builtIn.isEmpty())
        return builtIn;
    QMutexLocker lock(&keyMutex);
    if (cachedKey.isEmpty()) {
        const QString path = userCaseStoreKeyPath();
        if (path.isEmpty())
            fail(path, QStringLiteral("there is no application data folder"));
        QByteArray key = readKeyFile(path);
        if (key.isEmpty())
            key = makeKeyFile(path);
        cachedKey = key;
    }
    return cachedKey;
}

bool caseStoreKeyIsBuiltIn()
{
    return !builtInCaseStoreKey().isEmpty();
}

QString userCaseStoreKeyPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("caseStore.key"));
}
