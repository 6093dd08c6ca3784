#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// One entry of a smile template manifest: its display name, its preview path (relative to the folder of
// the manifest that lists it) and its type, "group" or "item". The setters store and announce also an
// unchanged value.
class ResourceBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString previewPath READ previewPath WRITE setPreviewPath NOTIFY previewPathChanged)
    Q_PROPERTY(QString resourceType READ resourceType NOTIFY resourceTypeChanged)

public:
    explicit ResourceBase(QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString previewPath() const { return m_previewPath; }
    void setPreviewPath(const QString &path);
    QString resourceType() const { return m_resourceType; }

public slots:
    void setResourceType(const QString &type);

signals:
    void nameChanged();
    void previewPathChanged();
    void resourceTypeChanged();

private:
    QString m_name;
    QString m_previewPath;
    QString m_resourceType = QStringLiteral("unknown");
};

// A template collection: its manifest path, relative to the template root.
class ResourceGroup : public ResourceBase
{
    Q_OBJECT
    Q_PROPERTY(QString manifestPath READ manifestPath WRITE setManifestPath NOTIFY manifestPathChanged)

public:
    // From a manifest entry's "name", "preview" and "manifest"; missing keys give empty texts.
    explicit ResourceGroup(const QVariantMap &entry = {});

    QString manifestPath() const { return m_manifestPath; }
    void setManifestPath(const QString &path);

signals:
    void manifestPathChanged();

private:
    QString m_manifestPath;
};

// One template: its SVG path (relative to the folder of its manifest) and every further key of its
// manifest entry (such as "view") as meta data. These two setters act only on a changed value.
class ResourceItem : public ResourceBase
{
    Q_OBJECT
    Q_PROPERTY(QString itemPath READ itemPath WRITE setItemPath NOTIFY itemPathChanged)
    Q_PROPERTY(QVariantMap metaData READ metaData WRITE setMetaData NOTIFY metaDataChanged)

public:
    explicit ResourceItem(const QVariantMap &entry);

    QString itemPath() const { return m_itemPath; }
    void setItemPath(const QString &itemPath);
    QVariantMap metaData() const { return m_metaData; }
    void setMetaData(const QVariantMap &metaData);

signals:
    void itemPathChanged(QString itemPath);
    void metaDataChanged(QVariantMap metaData);

private:
    QString m_itemPath;
    QVariantMap m_metaData;
};
