#pragma once

#include "scene/SynchronizingScene.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

// The design layers of the design a screen shows, for the layer panel: one row per design layer of the
// scene's active content layer, in child order, each switchable between opaque and see-through strokes.
// It keeps no copy of the layers: every call looks into the scene under the scene lock. It does not
// watch the scene; its screen calls setCurrentScene or resetModel after layers come or go. The model
// holds the scene it shows, so the scene stays alive while shown. GUI thread.
class LMLayersModel : public QAbstractItemModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PreviewRole,
        OpacityRole,
        IsActiveRole,
        IsLockedRole,
    };

    explicit LMLayersModel(LibVellox::SynchronizingScene scene = {}, QObject *parent = nullptr);
    ~LMLayersModel() override;

    // A flat table of one column: indexes outside the rows and the column are invalid.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Only IsActiveRole is writable: true makes the layer's strokes opaque, false see-through. Every
    // accepted write emits dataChanged for the row, also when nothing changed.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // A full reset; an empty scene leaves the model without rows and releases the previous scene.
    void setCurrentScene(LibVellox::SynchronizingScene theScene);
    void setLayerActive(int row, bool active);
    // A reset without change, so that views read every row again.
    void resetModel();

private:
    LibVellox::SynchronizingScene m_scene;
    const QHash<int, QByteArray> m_roleNames;
};
