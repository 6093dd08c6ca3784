/*
 * Fills a read-only list from folders in the compiled-in Qt resources and serves it to views by
 * role. The constructor scans once, before a view can be attached, so the scan needs no model
 * reset signals. After that, rowCount and data only read the stored list.
 */
#include "models/LMTeethTextureModel.h"

#include <QDir>

namespace {

const QString materialsFolder = QStringLiteral(":/SimulationMaterials");

} // namespace

LMTeethTextureModel::LMTeethTextureModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { IdRole, "id" }, { NameRole, "name" }, { PreviewRole, "preview" }, { BasePathRole, "basePath" },
        { CategoryRole, "category" }, { Qt::ToolTipRole, "toolTip" } }
{
    scanMaterials();
}

LMTeethTextureModel::~LMTeethTextureModel() = default;

void LMTeethTextureModel::scanMaterials()
{
    const QDir materials(materialsFolder);
    // The id given below is the position in this sorted list, so adding or removing a folder can
    // shift the ids of others.
    const QStringList folders
        = materials.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::SortFlags(QDir::Name | QDir::Reversed));
    for (int n = 0; n < folders.size(); ++n) {
        // "A-B" gives category "A" and name "B"; a third part would be dropped, and without a dash
        // the name stays empty, because value() tolerates a missing index.
        const QStringList parts = folders.at(n).split(QLatin1Char('-'), Qt::SkipEmptyParts);
        // A copy, so that cd() leaves the parent folder in place for the next round.
        QDir set(materials);
        set.cd(folders.at(n));
        Material material;
        material.id = n;
        material.category = parts.value(0);
        material.name = parts.value(1);
        // "qrc:" + the resource path without its ":/", so that the URL has no slash after the colon.
        material.preview
            = QUrl(QStringLiteral("qrc:") + set.absoluteFilePath(QStringLiteral("material_preview.png")).mid(2));
        material.basePath = set.absolutePath();
        m_materials.append(material);
    }
}

QString LMTeethTextureModel::imagePath(uint) const
{
    return {};
}

int LMTeethTextureModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_materials.size());
}

int LMTeethTextureModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant LMTeethTextureModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_materials.size())
        return {};
    const Material &material = m_materials.at(index.row());
    switch (role) {
    case IdRole:
        return material.id;
    case NameRole:
        return material.name;
    case PreviewRole:
        return material.preview;
    case BasePathRole:
        return material.basePath;
    case CategoryRole:
        return material.category;
    case Qt::ToolTipRole:
        // An empty string, unlike the invalid value that unknown roles get.
        return QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> LMTeethTextureModel::roleNames() const
{
    return m_roleNames;
}
