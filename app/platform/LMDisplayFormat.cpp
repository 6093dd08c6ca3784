/*
 * Formats dates for display: QLocale supplies the month's name in the chosen language, and the
 * result then passes through a digit replacement that leaves all other characters alone.
 */
#include "platform/LMDisplayFormat.h"

#include <QLocale>

QString lmDisplayDate(const QDate &date, const QString &languageCode)
{
    if (!date.isValid())
        return QString();
    return lmWesternDigits(QLocale(languageCode).toString(date, QStringLiteral("d MMM yyyy")));
}

QString lmWesternDigits(const QString &text)
{
    QString western = text;
    for (QChar &character : western) {
        const char16_t code = character.unicode();
        // U+0663 is 3 past U+0660, so it becomes '0' + 3, the digit 3.
        if (code >= u'\u0660' && code <= u'\u0669')
            character = QChar(u'0' + (code - u'\u0660'));
        else if (code >= u'\u06F0' && code <= u'\u06F9')
            character = QChar(u'0' + (code - u'\u06F0'));
    }
    return western;
}
