#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVariant>

#include <memory>
#include <QtQml/qqmlregistration.h>

namespace LibVellox {
class Scene;
class SceneElement;
} // namespace LibVellox

// The four guides of the guides panel (midline, proportion guide, horizontal line, gingival curve) with
// their names and lockability, and whether each is shown and locked in the scene. Shown and locked are
// read from the guide elements on every call, under the scene lock; the model does not watch the scene,
// so its screen calls notifyGuideLayerToggled or setScene after the guides change. Changes made here go
// straight to the guides and cannot be undone. The model keeps the scene it holds alive. GUI thread.
class GuideListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool lockingAvailable READ lockingAvailable WRITE setLockingAvailable NOTIFY lockingAvailableChanged)

public:
    enum Role {
        GuideKeyRole = Qt::UserRole + 1,
        GuideNameRole,
        IsLockableRole,
        IsShownRole,
        IsLockedRole,
    };

    // The guide keys of the rows, in row order. The gingival curve has no key constant in the guides layer.
    static constexpr int gingivalCurveKey = 13;

    explicit GuideListModel(QObject *parent = nullptr);
    ~GuideListModel() override;

    // A full reset; the rows are not rebuilt. An empty pointer drops the scene.
    void setScene(const std::shared_ptr<LibVellox::Scene> &scene);
    // Stores the flag and emits lockingAvailableChanged, also when the value is unchanged. While it is
    // false, setGuideProperties locks an unlocked shown guide whatever it is asked.
    void setLockingAvailable(bool available);

    // Shows or hides the row's guide when its shown state differs from on; otherwise locks or unlocks
    // it. Emits dataChanged for the row with the changed role, or with no roles when nothing changed.
    Q_INVOKABLE void setGuideProperties(uint row, bool on, bool locked);
    // Whether the row's guide may be locked now: the midline and the proportion guide may not while the
    // occlusal or twelve o'clock photo is active. The rows answer also while rowCount is 0.
    Q_INVOKABLE bool isLockable(uint row) const;
    // A reset, so that views read every row again after the guides layer was switched.
    Q_INVOKABLE void notifyGuideLayerToggled();
    Q_INVOKABLE bool lockingAvailable() const { return m_lockingAvailable; }
    // Rebuilds the rows and their stored lockability from the active photo; views see them at the next
    // reset.
    Q_INVOKABLE void initializeModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void lockingAvailableChanged();

private:
    // The guide element of a row in the held scene, or empty; the caller holds the scene lock.
    std::shared_ptr<LibVellox::SceneElement> guideOfRow(int row) const;
    // Whether the held scene shows a photo on which the midline and proportion guide cannot be locked.
    bool activePhotoForbidsLocking() const;
    static bool lockingDependsOnPhoto(int guideKey);
    // A guide's name in the current language.
    static QString guideName(int guideKey);
    // Names every row again in the current language.
    void retranslate();

    const QHash<int, QByteArray> m_roleNames;
    // Per row, the stored roles (key, name, lockability) by role number.
    QList<QMap<int, QVariant>> m_rows;
    std::shared_ptr<LibVellox::Scene> m_scene;
    bool m_lockingAvailable = true;
};
