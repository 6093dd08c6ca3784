#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The gallery as the grid shows it: the gallery model's rows sorted by last opening (newest first) or
// by name, and filtered by a typed name text.
class CaseGalleryProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The gallery's list is the document controller's")
    Q_PROPERTY(QString nameFilter READ nameFilter WRITE setNameFilter NOTIFY nameFilterChanged)

public:
    enum GallerySorting {
        GallerySortingLastOpened = 0,
        GallerySortingName = 1,
    };
    Q_ENUM(GallerySorting)

    // Made without a parent: its creator deletes it. Sorts at once when the source is ready already,
    // and again whenever the source becomes ready or resets.
    explicit CaseGalleryProxyModel(QAbstractItemModel *source);
    ~CaseGalleryProxyModel() override;

    QString nameFilter() const { return m_nameFilter; }
    // The source row of the proxy's row; -1 when the proxy has no such row.
    Q_INVOKABLE int sourceRow(int row) const;

public slots:
    // Shows the rows whose full name holds the text (trimmed, any case; taken literally).
    void setNameFilter(const QString &nameFilter);
    void setSorting(CaseGalleryProxyModel::GallerySorting sorting);

signals:
    void nameFilterChanged();

protected:
    // A strict weak order: rows that tie compare false both ways.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void resortWhenSourceReady();

    QString m_nameFilter;
};
