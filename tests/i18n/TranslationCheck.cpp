/*
 * Runs lupdate on a temporary copy of a translation file and judges the result, so the original is
 * only read. checkTranslationFile reads both files into entries, puts each entry of the copy into
 * at most one finding list of the Report, and compares the raw bytes only when those lists stay
 * empty. The original tells which texts it already held; the types and translations that are
 * judged come from the copy. A step that fails fills the report's failure and returns at once, and
 * describe turns the outcome into text for a person.
 */
#include "TranslationCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace i18ncheck {

namespace {

struct Entry
{
    QString context;
    QString source;
    QString comment;
    QString type; // the translation's type: empty when finished, "unfinished", "vanished" or "obsolete"
    QStringList translations; // one, or one per plural form
};

// Context, source and comment together identify a text, so one source in two contexts counts as
// two texts. The separator keeps the parts apart: without it, "ab" with "c" and "a" with "bc"
// would give the same key.
QString keyOf(const Entry &entry)
{
    return entry.context + QChar(0x1f) + entry.source + QChar(0x1f) + entry.comment;
}

QString labelOf(const Entry &entry)
{
    // A single arg() call does not scan the values it inserts, so a source with markers of its own
    // stays whole: "[Page] %1 photos".
    QString label = QStringLiteral("[%1] %2").arg(entry.context, entry.source);
    if (!entry.comment.isEmpty())
        label += QStringLiteral(" (%1)").arg(entry.comment);
    // One line per text: line breaks inside a text show as \n.
    return label.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// Appends one entry per translation element, in file order. An entry is stored when its
// translation ends, so source and comment have to come before it in the message. On false, the
// vector may hold the entries read before the error.
bool readEntries(const QString &path, std::vector<Entry> *entries, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 could not be read: %2").arg(path, file.errorString());
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // A fresh entry keeps the comment and plural forms of the previous message out of this
            // one, while the context name stays in force until the next name element.
            entry = Entry { context, {}, {}, {}, {} };
        } else if (name == QLatin1String("source")) {
            entry.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            entry.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            // Either text, or one <numerusform> per plural form.
            QString text;
            // Text between plural forms is dropped once a form was found. The atEnd() test also
            // ends this loop on an XML error, which is reported after the outer loop.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters()) {
                    text += xml.text();
                } else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
                    entry.translations.append(xml.readElementText());
                } else if (xml.isEndElement() && xml.name() == QLatin1String("translation")) {
                    break;
                }
            }
            // Leaves at least one string in the list, if only an empty one, so that the all_of
            // tests over the translations cannot pass merely because there is nothing to test.
            if (entry.translations.isEmpty())
                entry.translations.append(text);
            entries->push_back(entry);
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1 is not a readable translation file: %2 (line %3)")
                     .arg(path, xml.errorString())
                     .arg(xml.lineNumber());
        return false;
    }
    return true;
}

// The number of menu mnemonics ("&F"); "&&" is a literal ampersand.
int mnemonicsOf(QString text)
{
    // Pairs go first: "Save && &Exit" then counts 1, and so does "&&&File". An ampersand before a
    // space, as in "A & B", is not counted.
    text.remove(QStringLiteral("&&"));
    static const QRegularExpression mnemonic(QStringLiteral("&[^&\\s]"));
    int count = 0;
    for (auto it = mnemonic.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

bool keepsMarkers(const Entry &entry)
{
    const QStringList wanted = placeholdersOf(entry.source);
    const int mnemonics = mnemonicsOf(entry.source);
    // For the source "%n files", the form "one file" has no %n, so %n leaves the expected list as
    // well and both are empty. Other placeholders stay required in every form. Mnemonics are
    // compared by number, so their letter may change.
    return std::all_of(entry.translations.cbegin(), entry.translations.cend(), [&](const QString &text) {
        // A plural form may leave the count out ("one file" in place of "%n file").
        QStringList found = placeholdersOf(text);
        QStringList expected = wanted;
        if (!found.contains(QStringLiteral("%n")))
            expected.removeAll(QStringLiteral("%n"));
        return found == expected && mnemonicsOf(text) == mnemonics;
    });
}

QString section(const QString &title, const QStringList &labels)
{
    if (labels.isEmpty())
        return {};
    QString text = QStringLiteral("%1 (%2):\n").arg(title).arg(labels.size());
    for (const QString &label : labels)
        text += QStringLiteral("    %1\n").arg(label);
    return text;
}

} // namespace

QStringList placeholdersOf(const QString &text)
{
    // Two digits are taken where they follow, so "%12" is one placeholder and "%123" gives "%12".
    // "%0" and the end of "100%" give none.
    static const QRegularExpression placeholder(QStringLiteral("%L?(?:[1-9][0-9]?|n)"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    // Sorting lets a translation reorder its placeholders: "%2 of %1" and "%1: %2" give equal
    // lists. How often one is used is not compared.
    found.sort();
    found.removeDuplicates();
    return found;
}

bool Report::clean() const
{
    return failure.isEmpty() && missing.isEmpty() && unfinished.isEmpty() && obsolete.isEmpty() && mismatched.isEmpty()
        && !rewritten;
}

QString Report::describe(const QString &fileName) const
{
    if (!failure.isEmpty())
        return failure;
    if (clean())
        return QStringLiteral("%1 matches the sources.").arg(fileName);
    // The second value puts a literal %1 where %2 stands, so the reader sees "(%1, %n)". It has to
    // go in with the file name: a further arg() call would take the inserted %1 for a marker.
    QString text = QStringLiteral(
        "%1 does not match the sources. Bring the translation files up to date with one command,\n"
        "    cmake --build build --target update_translations\n"
        "then translate every entry marked type=\"unfinished\" in i18n/%1 (Qt Linguist, or any text editor),\n"
        "keeping the placeholders (%2, %n) and the menu mnemonic (&) of the source text, and commit the file.\n")
                       .arg(fileName, QStringLiteral("%1"));
    text += section(QStringLiteral("Texts in the sources that the file lacks"), missing);
    text += section(QStringLiteral("Texts not translated yet"), unfinished);
    text += section(QStringLiteral("Texts no longer in the sources (the update drops them)"), obsolete);
    text += section(QStringLiteral("Translations without the placeholders or mnemonic of their source"), mismatched);
    if (rewritten)
        text += QStringLiteral("Every text is translated, but lupdate writes the file differently (edited by "
                               "hand?): the update command rewrites it.\n");
    return text;
}

Report checkTranslationFile(
    const QString &lupdate, const QStringList &lupdateOptions, const QString &sourceList, const QString &tsFile)
{
    Report report;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        report.failure = QStringLiteral("No temporary folder: %1").arg(dir.errorString());
        return report;
    }
    const QString copy = dir.filePath(QFileInfo(tsFile).fileName());
    if (!QFile::copy(tsFile, copy)) {
        report.failure = QStringLiteral("%1 could not be copied to %2").arg(tsFile, copy);
        return report;
    }
    // lupdate writes into the copy, which must therefore be writable even if the original is
    // read-only.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    // Declared after the folder and so destroyed before it: a process still running after the
    // timeout is ended before its files are removed.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        lupdate, QStringList(lupdateOptions) << QLatin1Char('@') + sourceList << QStringLiteral("-ts") << copy);
    // The wait fails if the tool cannot start or takes longer than 300000 ms, five minutes. A
    // crash shows in exitStatus(), since the exit code is only valid after a normal exit.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        report.failure = QStringLiteral("lupdate (%1) failed: %2\n%3")
                             .arg(lupdate, process.errorString(), QString::fromLocal8Bit(process.readAll()));
        return report;
    }

    std::vector<Entry> before;
    std::vector<Entry> after;
    if (!readEntries(tsFile, &before, &report.failure) || !readEntries(copy, &after, &report.failure))
        return report;
    QSet<QString> known;
    for (const Entry &entry : before)
        known.insert(keyOf(entry));
    // The order of the tests decides the finding. A text that lupdate has just added is also
    // unfinished and empty in the copy, so the lookup in known has to come before that test for it
    // to count as missing.
    for (const Entry &entry : after) {
        const bool empty = std::all_of(
            entry.translations.cbegin(), entry.translations.cend(), [](const QString &text) { return text.isEmpty(); });
        if (entry.type == QLatin1String("vanished") || entry.type == QLatin1String("obsolete"))
            report.obsolete.append(labelOf(entry));
        else if (!known.contains(keyOf(entry)))
            report.missing.append(labelOf(entry));
        else if (entry.type == QLatin1String("unfinished") || empty)
            report.unfinished.append(labelOf(entry));
        else if (!keepsMarkers(entry))
            report.mismatched.append(labelOf(entry));
    }
    // rewritten is still false here, so clean() means that the lists are empty. The files are
    // opened without text mode, so a difference in line endings counts too.
    if (report.clean()) {
        QFile original(tsFile);
        QFile updated(copy);
        if (!original.open(QIODevice::ReadOnly) || !updated.open(QIODevice::ReadOnly)) {
            report.failure = QStringLiteral("%1 or its updated copy could not be read again").arg(tsFile);
            return report;
        }
        report.rewritten = original.readAll() != updated.readAll();
    }
    return report;
}

} // namespace i18ncheck
