#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

#include <memory>
#include <QtQml/qqmlregistration.h>

class LMCaseFile;

// The variations (scenes) of the open case for the variation bars, in the case's scene-list order,
// optionally preceded by an initial row. It copies the scene names and ids when it is bound or reset
// and does not watch the case: its screen rebinds it after the scene list changes. Every change is a
// full model reset followed by lengthChanged. GUI thread only.
class LMSnapshotListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showInitialItem READ showInitialItem WRITE setShowInitialItem NOTIFY showInitialItemChanged)
    Q_PROPERTY(int length READ length NOTIFY lengthChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        // The name to show: the stored name, but "Design N" (translated) for the names a variation gets by
        // default, the new design's "unnamed design", an empty name and a copy's bare number.
        TitleRole,
    };

    // The id that the initial row reports through IdRole.
    static constexpr auto initialItemId = "#Initial#";

    explicit LMSnapshotListModel(QObject *parent = nullptr);
    ~LMSnapshotListModel() override;

    // Copies the case's scene names and ids; an empty or expired reference empties the lists. The
    // reference is kept weak: a case that goes away leaves the model without rows.
    void setCaseFile(const std::weak_ptr<LMCaseFile> &caseFile);

    bool showInitialItem() const { return m_showInitialItem; }
    // The number of rows, as rowCount gives it.
    int length() const { return rowCount(); }

    // Both answer from the last copied lists, also after the case has gone; an index outside them gives
    // an empty text. The initial row's id is empty here (unlike its IdRole).
    Q_INVOKABLE QString sceneNameAtIndex(int index) const;
    Q_INVOKABLE QString sceneIdAtIndex(int index) const;
    // The title of a variation of that stored name at that place among the variations (0 the first).
    static QString variationTitle(const QString &storedName, int position);
    // The row of the first scene with exactly that id (letter case counts); -1 when there is none.
    Q_INVOKABLE int findScene(const QString &sceneId);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Resets the model and emits both signals on every call, also when the value is unchanged.
    void setShowInitialItem(bool show = true);
    // Copies the lists again from the case the model is bound to.
    void reset();

signals:
    void showInitialItemChanged();
    void lengthChanged();

private:
    // The entry of the lists that a row or index stands for; -1 for the initial row and outside them.
    int entryOf(int row) const;
    QString initialItemName() const;

    std::weak_ptr<LMCaseFile> m_caseFile;
    QStringList m_sceneNames;
    QStringList m_sceneIds;
    bool m_showInitialItem = false;
    const QHash<int, QByteArray> m_roleNames;
};
