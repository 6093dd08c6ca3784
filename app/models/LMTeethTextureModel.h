#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The built-in shade material sets under ":/SimulationMaterials" for the texture selector: one row per
// set folder "<category>-<name>", in descending name order. Read once at construction. GUI thread only.
class LMTeethTextureModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PreviewRole,
        BasePathRole,
        CategoryRole,
    };

    explicit LMTeethTextureModel(QObject *parent = nullptr);
    ~LMTeethTextureModel() override;

    // The sets carry no picture of their own besides the preview: empty for every row.
    Q_INVOKABLE QString imagePath(uint row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Material
    {
        int id = 0;
        QUrl preview;
        QString basePath;
        QString name;
        QString category;
    };

    void scanMaterials();

    const QHash<int, QByteArray> m_roleNames;
    QList<Material> m_materials;
};
