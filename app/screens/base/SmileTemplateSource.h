#pragma once

#include <QString>

// The smile templates and single-tooth shapes the screens read are the built-in ones, carried as
// resources under ":/SmileTemplates/". A page hands their paths over as resource URLs
// ("qrc:///SmileTemplates/...") or resource paths (":/SmileTemplates/...").

// The resource path of a built-in template or tooth shape; empty for any other path (files on disk,
// other resources, paths that leave the folder through "..").
QString smileTemplateResourcePath(const QString &path);

// The name under which an import is counted: the template's folder and its parent folder
// (".../Classic/Lower/template.svg" gives "Classic/Lower"); with fewer parts, the folders there are.
QString smileTemplateName(const QString &path);
