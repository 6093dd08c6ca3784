#pragma once

#include <QString>
#include <QStringList>

// Unpacks a zip archive from outside into a folder of its own, walking the entries itself so that no
// entry can write outside that folder. The whole archive is refused, before anything is written, when an
// entry's name is not UTF-8, is empty or absolute ("/", a drive letter), holds "\\", a ".." or an empty
// component, when an entry is a symbolic link, or when the archive holds more entries or more bytes than
// the limits; an entry that turns out larger than it declared ends the unpacking as well. Files are
// created new only (a name given twice is refused) and never through a link. What a refused or failed
// unpacking wrote stays in the destination folder, which the caller owns and removes. Folders are made
// 0700 and files 0600. Synchronous; reentrant.
class ArchiveExtractor
{
public:
    struct Limits
    {
        // Files and folders together.
        qint64 maxEntries = 20000;
        // Unpacked bytes of all files together.
        qint64 maxBytes = qint64(4) * 1024 * 1024 * 1024;
    };

    enum class Outcome {
        Extracted,
        Unreadable, // not a zip archive, or a damaged one
        UnsafeEntry, // a name that leaves the folder, or a symbolic link
        TooManyEntries,
        TooLarge,
        WriteFailed, // the destination could not be written (disk full, a name that exists)
    };

    struct Result
    {
        Outcome outcome = Outcome::Unreadable;
        // For the log: the entry and what is wrong with it. Never shown to the user.
        QString detail;
        bool ok() const { return outcome == Outcome::Extracted; }
    };

    // Unpacks the archive into destination, which must exist, within the default limits or the given ones.
    static Result extract(const QString &archivePath, const QString &destination);
    static Result extract(const QString &archivePath, const QString &destination, const Limits &limits);

    // Whether an entry name can only denote a path inside the folder it is unpacked into.
    static bool isSafeEntryName(const QString &name);

    // The sub-folders of folder that are real folders (no links to folders), sorted by name.
    static QStringList subFolders(const QString &folder);
};
