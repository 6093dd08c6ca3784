/*
 * Checks a page's template path against the built-in folder, and separately derives a folder name
 * from any path by splitting its text.
 */
#include "screens/base/SmileTemplateSource.h"

#include <QDir>
#include <QStringList>

namespace {

const QLatin1String resourceUrlPrefix("qrc:///");
const QLatin1String templateResourcePrefix(":/");
const QLatin1String templatesFolder(":/SmileTemplates/");

} // namespace

QString smileTemplateResourcePath(const QString &path)
{
    QString resource = path;
    if (resource.startsWith(resourceUrlPrefix))
        resource = templateResourcePrefix + resource.mid(resourceUrlPrefix.size());
    // Cleaning comes before the folder test: ":/SmileTemplates/../x.svg" becomes ":/x.svg" and is
    // refused.
    const QString cleaned = QDir::cleanPath(resource);
    if (!cleaned.startsWith(templatesFolder) || cleaned.size() == templatesFolder.size())
        return QString();
    return cleaned;
}

QString smileTemplateName(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() >= 3)
        return parts[parts.size() - 3] + QLatin1Char('/') + parts[parts.size() - 2];
    // "Lower/template.svg" gives "Lower"; a bare file name gives an empty name.
    return parts.size() == 2 ? parts.front() : QString();
}
