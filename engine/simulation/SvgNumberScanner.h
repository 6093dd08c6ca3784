#pragma once

#include <QStringView>

namespace LibVellox {

// A cursor over the number lists of SVG attribute values: path data, point lists, transform
// arguments, view boxes and lengths. Numbers may follow each other without a separator wherever
// the syntax leaves no doubt: "10-5" is 10 and -5, ".5.5" is 0.5 and 0.5, "1e-3" is one number.
class SvgNumberScanner
{
public:
    explicit SvgNumberScanner(QStringView text);

    bool atEnd() const { return m_position >= m_text.size(); }
    // The character at the cursor; a null character at the end.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_position]; }
    void advance() { ++m_position; }
    // What is left after the cursor.
    QStringView rest() const { return m_text.mid(m_position); }

    void skipWhitespace();
    // White space with at most one comma in it.
    void skipSeparator();

    // Reads a number at the cursor (no separator is skipped first). Without one the cursor stays
    // and false comes back. Values past the float range read as infinities.
    bool readNumber(float &value);
    // Reads an arc flag: a single "0" or "1", which needs no separator after it.
    bool readFlag(bool &value);

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

} // namespace LibVellox
