#pragma once

#include <QDate>
#include <QString>

// How the pages write dates and numbers, one rule for every language: words (the month's name) in the
// program's language, digits Western (0-9) in all of them. A count, a date and a measurement on one
// page then read alike, Arabic included, where the locale's own digits would differ from the digits the
// engine draws in its measurements and from the numbers typed into the fields.

// The day, the month's short name in that language and the four-digit year ("19 Dec 2026",
// "19 déc. 2026", "19 ديسمبر 2026"); empty for an invalid date.
QString lmDisplayDate(const QDate &date, const QString &languageCode);
// The text with the Arabic-Indic and Eastern Arabic-Indic digits replaced by the Western ones.
QString lmWesternDigits(const QString &text);
