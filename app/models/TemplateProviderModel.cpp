/*
 * Turns one JSON manifest from the Qt resources into list rows. Assigning a root path stores it
 * with its prefix, loads the manifest and rebuilds the entries inside a model reset, and then
 * sends the change signals. The roles are computed on demand from an entry and the folder of the
 * stored path, so preview and item URLs depend on both being set together.
 */
#include "models/TemplateProviderModel.h"

#include "models/ResourceBase.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

namespace {

const QString templateRoot = QStringLiteral(":/SmileTemplates/");
const QString groupType = QStringLiteral("group");
const QString itemType = QStringLiteral("item");
// The first template of the Anteriores collection.
const QString anterioresMarker = QStringLiteral("F01");

} // namespace

TemplateProviderModel::TemplateProviderModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { IdRole, "id" }, { NameRole, "name" }, { PreviewRole, "preview" }, { TypeRole, "type" },
        { PathRole, "path" }, { Qt::ToolTipRole, "toolTip" } }
{
}

TemplateProviderModel::~TemplateProviderModel() = default;

void TemplateProviderModel::setRootPath(const QString &rootPath)
{
    // m_rootPath holds the prefixed path, so this matches only when a caller hands back the full
    // path that rootPath() returned; the prefix is then not added a second time.
    if (rootPath == m_rootPath)
        return;
    m_rootPath = templateRoot + rootPath;
    loadData();
    // Sent after loading, so that a handler reading the model or this property sees the new
    // entries.
    emit isViewingAnterioresChanged(isViewingAnteriores());
    emit rootPathChanged(m_rootPath);
}

bool TemplateProviderModel::isViewingAnteriores() const
{
    return !m_entries.isEmpty() && m_entries.first()->name() == anterioresMarker;
}

void TemplateProviderModel::loadData()
{
    QString path = m_rootPath;
    if (path.startsWith(QLatin1String("qrc:///")))
        path.replace(QLatin1String("qrc:///"), QLatin1String(":/"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lmxLoggingCategory) << "Error reading template manifest file";
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lmxLoggingCategory).noquote() << QStringLiteral("Error parsing JSON: %1").arg(error.errorString());
        return;
    }
    // Reading and parsing are over before the reset starts, so no early return can leave it open.
    // A document whose top level is an object gives an empty array here and so empties the model.
    beginResetModel();
    readManifest(document.array());
    endResetModel();
}

void TemplateProviderModel::readManifest(const QJsonArray &manifest)
{
    m_entries.clear();
    for (const QJsonValue &element : manifest) {
        // An element that is no object becomes an empty map, has an empty type and ends in the
        // warning branch below.
        const QVariantMap entry = element.toObject().toVariantMap();
        const QString type = entry.value(QStringLiteral("type")).toString();
        if (type == groupType) {
            m_entries.append(QSharedPointer<ResourceBase>(new ResourceGroup(entry)));
        } else if (type == itemType) {
            m_entries.append(QSharedPointer<ResourceBase>(new ResourceItem(entry)));
        } else {
            qCWarning(lmxLoggingCategory).noquote() << QStringLiteral("Encountered unknown item type %1").arg(type);
            // Reading ends at the first unknown type: the entries before it stay, those after it
            // are not added.
            return;
        }
    }
}

QString TemplateProviderModel::manifestFolder() const
{
    QString path = m_rootPath;
    path.replace(QLatin1String(":/"), QLatin1String("/"));
    return QFileInfo(path).path();
}

QString TemplateProviderModel::templatePath(uint row) const
{
    const QFileInfoList entries = QDir(QStringLiteral(":/SmileTemplates")).entryInfoList();
    return row < uint(entries.size()) ? entries.at(qsizetype(row)).absoluteFilePath() : QString();
}

int TemplateProviderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_rootPath.isEmpty() ? 0 : int(m_entries.size());
}

int TemplateProviderModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TemplateProviderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ResourceBase &entry = *m_entries.at(index.row());
    switch (role) {
    case IdRole:
        return 0;
    case NameRole:
        return entry.name();
    case PreviewRole:
        return QUrl(QStringLiteral("qrc://%1/%2").arg(manifestFolder(), entry.previewPath()));
    case TypeRole:
        return entry.resourceType();
    case PathRole:
        // A group gives its manifest path just as the entry holds it, while an item's path is
        // completed to a resource URL.
        if (const auto *group = qobject_cast<const ResourceGroup *>(&entry))
            return group->manifestPath();
        if (const auto *item = qobject_cast<const ResourceItem *>(&entry))
            return QStringLiteral("qrc://%1/%2").arg(manifestFolder(), item->itemPath());
        return QString();
    case Qt::ToolTipRole:
        return QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> TemplateProviderModel::roleNames() const
{
    return m_roleNames;
}
