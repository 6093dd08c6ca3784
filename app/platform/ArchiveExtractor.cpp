/*
 * Walks the archive twice through one open handle. The first walk checks names, types and declared
 * sizes and records them in a list; the second takes the entries in the same order, pairs them
 * with that list by position, and writes under the recorded names and within the recorded sizes. A
 * failure returns at once with an outcome and a detail text, and the destructors close whatever is
 * open.
 */
#include "platform/ArchiveExtractor.h"

#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

namespace {

// File-type bits of a Unix mode, as zip archives made on Unix keep them in the top half of the external
// attributes.
constexpr quint32 fileTypeMask = 0170000;
constexpr quint32 regularFileType = 0100000;
constexpr quint32 folderType = 0040000;
constexpr quint32 symbolicLinkType = 0120000;

// What the first walk settled about an entry. The second walk relies on this record and does not
// read the name or size again.
struct Entry
{
    QString name;
    bool isFolder = false;
    quint64 size = 0;
};

ArchiveExtractor::Result failure(ArchiveExtractor::Outcome outcome, const QString &detail)
{
    return { outcome, detail };
}

// Whether any existing folder on the way to relative (below base) is a link: the destination is the
// caller's fresh folder, but a link already standing in it must not be followed.
bool linkOnTheWay(const QDir &base, const QString &relative)
{
    // For "a/b/c" this tests "a", "a/b" and "a/b/c", so a link standing at the entry's own place
    // is found too.
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString partial;
    for (const QString &part : parts) {
        partial = partial.isEmpty() ? part : partial + QLatin1Char('/') + part;
        const QFileInfo info(base.filePath(partial));
        // Must come before the exists() test: exists() follows a link, so a dangling one would
        // count as missing and end the search.
        if (info.isSymLink())
            return true;
        // Below a missing folder nothing can exist, so the remaining parts need no test.
        if (!info.exists())
            return false;
    }
    return false;
}

// The current entry's stored name read as UTF-8, whether or not the archive flags it so (many archivers
// write UTF-8 without the flag); nothing for a name in another encoding, which would read with
// replacement characters, so that two different names could become one.
std::optional<QString> currentUtf8Name(QuaZip &zip)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    // The first call gives only the length, the second fills the buffer. As the buffer is exactly
    // that long, no terminator is added, and a NUL inside the name survives for isSafeEntryName()
    // to find.
    QByteArray name(qsizetype(info.size_filename), Qt::Uninitialized);
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), nullptr, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0)
        != UNZ_OK)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so the type must be spelled out here and
    // hasError() asked only afterwards.
    const QString decoded = utf8(name);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

bool ArchiveExtractor::isSafeEntryName(const QString &name)
{
    // A backslash separates folders on Windows, and a NUL would cut the path short in C file
    // calls.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    // A drive letter ("C:...") is absolute on Windows.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    QStringList parts = name.split(QLatin1Char('/'));
    // The slash that ends a folder name leaves an empty last part: "a/b/" splits into "a", "b" and
    // "". Only that one is dropped, so "a//b" still fails on its empty part.
    if (name.endsWith(QLatin1Char('/')))
        parts.removeLast();
    for (const QString &part : std::as_const(parts)) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QStringList ArchiveExtractor::subFolders(const QString &folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

ArchiveExtractor::Result ArchiveExtractor::extract(const QString &archivePath, const QString &destination)
{
    return extract(archivePath, destination, Limits());
}

ArchiveExtractor::Result ArchiveExtractor::extract(
    const QString &archivePath, const QString &destination, const Limits &limits)
{
    // isDir() follows links, so a link to a folder passes it and needs a test of its own.
    const QFileInfo destinationInfo(destination);
    if (!destinationInfo.isDir() || destinationInfo.isSymLink())
        return failure(Outcome::WriteFailed, QStringLiteral("the destination is not a folder"));
    const QDir target(destination);

    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return failure(Outcome::Unreadable, QStringLiteral("not a zip archive (code %1)").arg(zip.getZipError()));

    // First pass: every entry is checked before anything is written.
    QList<Entry> entries;
    quint64 declaredBytes = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return failure(Outcome::Unreadable, QStringLiteral("an entry cannot be read"));
        // Tested before the entry is added, so exactly maxEntries entries are accepted: with a
        // limit of 3 the fourth is refused.
        if (qint64(entries.size()) >= limits.maxEntries)
            return failure(Outcome::TooManyEntries, QStringLiteral("more than %1 entries").arg(limits.maxEntries));
        const std::optional<QString> name = currentUtf8Name(zip);
        if (!name)
            return failure(Outcome::UnsafeEntry, QStringLiteral("a name that is not UTF-8 (\"%1\")").arg(info.name));
        // Replaces the name as QuaZip decoded it, so that the checks, the messages and the record
        // below all use the UTF-8 reading.
        info.name = *name;
        if (!isSafeEntryName(info.name))
            return failure(Outcome::UnsafeEntry, QStringLiteral("unsafe name \"%1\"").arg(info.name));
        // For example, attributes 0x81A40000 give the mode 0100644 after the shift and 0100000, a
        // regular file, after the mask.
        const quint32 fileType = (info.externalAttr >> 16) & fileTypeMask;
        if (info.isSymbolicLink() || fileType == symbolicLinkType)
            return failure(Outcome::UnsafeEntry, QStringLiteral("\"%1\" is a symbolic link").arg(info.name));
        // Type 0 is let through: archives made without Unix modes leave these bits empty.
        if (fileType != 0 && fileType != regularFileType && fileType != folderType)
            return failure(Outcome::UnsafeEntry, QStringLiteral("\"%1\" is no file or folder").arg(info.name));
        Entry entry { info.name, info.name.endsWith(QLatin1Char('/')) || fileType == folderType,
            info.uncompressedSize };
        if (!entry.isFolder) {
            declaredBytes += entry.size;
            if (declaredBytes > quint64(limits.maxBytes))
                return failure(Outcome::TooLarge, QStringLiteral("more than %1 bytes").arg(limits.maxBytes));
        }
        entries.append(entry);
    }
    // goToNextFile() returns false at the end of the list and on an error alike; only the error
    // code tells a complete walk from a broken one.
    if (zip.getZipError() != UNZ_OK)
        return failure(
            Outcome::Unreadable, QStringLiteral("the entry list is damaged (code %1)").arg(zip.getZipError()));

    // Second pass: folders made and files written, each new; the bytes are counted as they come, since
    // an archive can declare less than it holds.
    qint64 writtenBytes = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        // Keeps entries.at() in range should the second walk meet more entries than the first.
        if (index >= entries.size())
            return failure(Outcome::Unreadable, QStringLiteral("the entry list changed while reading"));
        const Entry &entry = entries.at(index);
        QString relative = entry.name;
        if (relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        const QString path = target.filePath(relative);
        if (linkOnTheWay(target, relative))
            return failure(Outcome::UnsafeEntry, QStringLiteral("a link stands on the way to \"%1\"").arg(relative));
        // What is unpacked is patient data: its folders and files are the user's alone.
        if (entry.isFolder) {
            if (!makePrivateFolder(path))
                return failure(Outcome::WriteFailed, QStringLiteral("cannot make the folder \"%1\"").arg(relative));
            continue;
        }
        // An archive need not list a file's folder before the file, or at all, so the parent is
        // made here. "a/b.txt" needs "a"; "b.txt" has no slash, gives -1 and goes straight into
        // the destination.
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !makePrivateFolder(target.filePath(relative.left(slash))))
            return failure(Outcome::WriteFailed, QStringLiteral("cannot make the folder of \"%1\"").arg(relative));

        QuaZipFile source(&zip);
        if (!source.open(QIODevice::ReadOnly))
            return failure(Outcome::Unreadable, QStringLiteral("cannot read \"%1\"").arg(relative));
        QFile file(path);
        if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly))
            return failure(Outcome::WriteFailed, QStringLiteral("cannot create \"%1\"").arg(relative));
        quint64 entryBytes = 0;
        for (;;) {
            const qint64 count = source.read(buffer.data(), buffer.size());
            if (count < 0)
                return failure(Outcome::Unreadable, QStringLiteral("cannot read \"%1\"").arg(relative));
            if (count == 0)
                break;
            entryBytes += quint64(count);
            writtenBytes += count;
            // Counted before the write, so a chunk that breaks a limit never reaches the disk. An
            // entry declaring 100000 bytes passes with chunks of 65536 and 34464; one more byte
            // ends the unpacking.
            if (entryBytes > entry.size || writtenBytes > limits.maxBytes)
                return failure(Outcome::TooLarge, QStringLiteral("\"%1\" holds more than it declares").arg(relative));
            if (file.write(buffer.constData(), count) != count)
                return failure(Outcome::WriteFailed, QStringLiteral("cannot write \"%1\"").arg(relative));
        }
        // The checksum is compared when the entry is closed after a full read, so the error code
        // has to be asked after close().
        source.close();
        if (source.getZipError() != UNZ_OK)
            return failure(Outcome::Unreadable, QStringLiteral("\"%1\" is damaged").arg(relative));
        // Buffered data may fail to reach the disk only now. close() returns nothing, so a failure
        // in it shows only through error().
        if (!file.flush() || (file.close(), file.error() != QFileDevice::NoError))
            return failure(Outcome::WriteFailed, QStringLiteral("cannot write \"%1\"").arg(relative));
    }
    if (zip.getZipError() != UNZ_OK)
        return failure(Outcome::Unreadable, QStringLiteral("the archive is damaged (code %1)").arg(zip.getZipError()));
    return { Outcome::Extracted, QString() };
}
