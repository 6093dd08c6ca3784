#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class QDir;

// Makes binary Qt resource files of the extension data folder available under ":/", counting the users
// of each file: a file is unregistered when its last user lets it go. Files are mapped at the resource
// root, so a file can add folders such as ":/SmileTemplates".
class LMResourceManager : public QObject
{
    Q_OBJECT

public:
    LMResourceManager();

    // The folder the names are taken from, ending in "/"; the extension data folder until replaced.
    void setBasePath(const QString &basePath);

    // `name` is a plain file name in the base folder; anything else is refused.
    bool registerResource(const QString &name);
    // Returns how many registrations of `name` remain.
    int unregisterResource(const QString &name);

    // Debug listing of ":/SmileTemplates", or of `folder` and everything below it.
    void logSmileTemplates();
    void logResourceTree(const QDir &folder);

private:
    QString m_basePath;
    QMap<QString, int> m_registrations;
};
