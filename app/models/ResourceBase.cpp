/*
 * Turns manifest entries, given as key-value maps, into objects with notifying properties. The
 * group and item constructors fix the resource type and pass the entry's values through the
 * setters. Signals emitted during construction reach nobody, as nothing can be connected yet.
 */
#include "models/ResourceBase.h"

ResourceBase::ResourceBase(QObject *parent)
    : QObject(parent)
{
}

void ResourceBase::setName(const QString &name)
{
    m_name = name;
    emit nameChanged();
}

void ResourceBase::setPreviewPath(const QString &path)
{
    m_previewPath = path;
    emit previewPathChanged();
}

void ResourceBase::setResourceType(const QString &type)
{
    m_resourceType = type;
    emit resourceTypeChanged();
}

ResourceGroup::ResourceGroup(const QVariantMap &entry)
{
    setResourceType(QStringLiteral("group"));
    setName(entry.value(QStringLiteral("name")).toString());
    setPreviewPath(entry.value(QStringLiteral("preview")).toString());
    setManifestPath(entry.value(QStringLiteral("manifest")).toString());
}

void ResourceGroup::setManifestPath(const QString &path)
{
    m_manifestPath = path;
    emit manifestPathChanged();
}

// An entry with name, path, type and view sets the name and path and leaves only view as meta
// data. The entry's own "type" is dropped, because the type is already fixed above.
ResourceItem::ResourceItem(const QVariantMap &entry)
{
    setResourceType(QStringLiteral("item"));
    QVariantMap further;
    for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
        if (it.key() == QLatin1String("name"))
            setName(it.value().toString());
        else if (it.key() == QLatin1String("preview"))
            setPreviewPath(it.value().toString());
        else if (it.key() == QLatin1String("path"))
            setItemPath(it.value().toString());
        else if (it.key() != QLatin1String("type"))
            further.insert(it.key(), it.value());
    }
    // Without further keys the map equals the initial empty one, and the setter returns early.
    setMetaData(further);
}

void ResourceItem::setItemPath(const QString &itemPath)
{
    // Stops a binding that writes the same path back from causing another signal.
    if (itemPath == m_itemPath)
        return;
    m_itemPath = itemPath;
    emit itemPathChanged(m_itemPath);
}

void ResourceItem::setMetaData(const QVariantMap &metaData)
{
    if (metaData == m_metaData)
        return;
    m_metaData = metaData;
    emit metaDataChanged(m_metaData);
}
