#pragma once

#include <QString>
#include <QStringList>

// Checks one translation file against the sources the way its next update would see it: lupdate runs over
// the sources into a copy of the file, and every entry of the copy must be translated, still in the sources,
// and keep the placeholders (%1, %n) and the menu mnemonic (&) of its source text. A file that passes all
// that must also be exactly what lupdate writes, so that an update leaves it unchanged.
namespace i18ncheck {

struct Report
{
    // Set when lupdate could not run or a file could not be read; the lists below are then empty.
    QString failure;
    // "[context] source" of each text, one list per finding.
    QStringList missing; // in the sources, not in the file
    QStringList unfinished; // in the file, not translated
    QStringList obsolete; // in the file, no longer in the sources
    QStringList mismatched; // translated without the source's placeholders or mnemonic
    // Everything else holds, yet lupdate writes the file differently.
    bool rewritten = false;

    bool clean() const;
    // The findings for a person, with what to do about them.
    QString describe(const QString &fileName) const;
};

// `lupdateOptions` are passed first (for example "-locations none"), then "@<sourceList>" (lupdate's list
// file: "-I<folder>" lines, then one source per line) and "-ts <copy of tsFile>".
Report checkTranslationFile(
    const QString &lupdate, const QStringList &lupdateOptions, const QString &sourceList, const QString &tsFile);

// The placeholders of a text, sorted and without repeats: "%1", "%L2", "%n".
QStringList placeholdersOf(const QString &text);

} // namespace i18ncheck
