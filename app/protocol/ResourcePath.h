#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lmcloud {

// A "/"-separated document or collection path, checked the same way on both sides of the transport:
// every segment non-empty, not "." or "..", without "\", NUL or another control character.
// Documents have an even number of segments, collections an odd one.
class ResourcePath
{
public:
    ResourcePath() = default;
    static ResourcePath parse(const QString &path);

    bool isValid() const { return m_valid; }
    bool isDocument() const { return m_valid && m_segments.size() % 2 == 0; }
    bool isCollection() const { return m_valid && m_segments.size() % 2 == 1; }

    QString toString() const { return m_segments.join(QLatin1Char('/')); }
    QString lastSegment() const { return m_segments.isEmpty() ? QString() : m_segments.last(); }
    // The collection a document lies in; empty for a collection path.
    QString parentPath() const;

    static bool isValidSegment(const QString &segment);

    // File store object paths: one leading "/" is dropped ("/a/b" and "a/b" name the same object), the
    // segments are checked as above, and the UTF-8 text may be at most kMaxObjectPathBytes long.
    static constexpr qsizetype kMaxObjectPathBytes = 1024;
    static std::optional<QString> objectPath(const QString &path);

private:
    QStringList m_segments;
    bool m_valid = false;
};

} // namespace lmcloud
