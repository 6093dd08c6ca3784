/*
 * Splits slash-separated paths into segments and checks them, so that the even or odd segment
 * count can tell documents from collections. objectPath applies the same segment rules through
 * parse, but ignores that count.
 */
#include "protocol/ResourcePath.h"

namespace lmcloud {

ResourcePath ResourcePath::parse(const QString &path)
{
    ResourcePath result;
    // The split keeps empty parts, so "a//b", "/a" and "a/" each yield an empty segment and are
    // invalid.
    result.m_segments = path.split(QLatin1Char('/'));
    result.m_valid = !path.isEmpty();
    for (const QString &segment : std::as_const(result.m_segments)) {
        if (!isValidSegment(segment))
            result.m_valid = false;
    }
    return result;
}

bool ResourcePath::isValidSegment(const QString &segment)
{
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return false;
    for (QChar c : segment) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QString> ResourcePath::objectPath(const QString &path)
{
    // Only one slash is dropped: "//a" becomes "/a", which parse still refuses. The size limit
    // counts the UTF-8 bytes that are left.
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (relative.toUtf8().size() > kMaxObjectPathBytes || !parse(relative).isValid())
        return std::nullopt;
    return relative;
}

QString ResourcePath::parentPath() const
{
    if (!isDocument())
        return QString();
    return m_segments.mid(0, m_segments.size() - 1).join(QLatin1Char('/'));
}

} // namespace lmcloud
