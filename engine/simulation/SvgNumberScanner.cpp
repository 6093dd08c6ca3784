#include "simulation/SvgNumberScanner.h"

#include <QLocale>

namespace LibVellox {

namespace {

bool isSvgWhitespace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

SvgNumberScanner::SvgNumberScanner(QStringView text)
    : m_text(text)
{
}

void SvgNumberScanner::skipWhitespace()
{
    while (!atEnd() && isSvgWhitespace(m_text[m_position]))
        ++m_position;
}

void SvgNumberScanner::skipSeparator()
{
    skipWhitespace();
    if (peek() == u',') {
        ++m_position;
        skipWhitespace();
    }
}

bool SvgNumberScanner::readNumber(float &value)
{
    qsizetype end = m_position;
    const auto at = [&](qsizetype i) { return i < m_text.size() ? m_text[i] : QChar(); };
    if (at(end) == u'+' || at(end) == u'-')
        ++end;
    qsizetype digits = 0;
    while (isDigit(at(end))) {
        ++end;
        ++digits;
    }
    if (at(end) == u'.') {
        ++end;
        while (isDigit(at(end))) {
            ++end;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    // An exponent counts only with digits after it, so "2em" stays a number and a unit.
    if (at(end) == u'e' || at(end) == u'E') {
        qsizetype exponentEnd = end + 1;
        if (at(exponentEnd) == u'+' || at(exponentEnd) == u'-')
            ++exponentEnd;
        if (isDigit(at(exponentEnd))) {
            while (isDigit(at(exponentEnd)))
                ++exponentEnd;
            end = exponentEnd;
        }
    }
    // The C locale reads the syntax checked above whatever the process locale is; an overflow
    // comes back as an infinity, an underflow as zero.
    value = float(QLocale::c().toDouble(m_text.mid(m_position, end - m_position)));
    m_position = end;
    return true;
}

bool SvgNumberScanner::readFlag(bool &value)
{
    const QChar c = peek();
    if (c != u'0' && c != u'1')
        return false;
    value = c == u'1';
    ++m_position;
    return true;
}

} // namespace LibVellox
