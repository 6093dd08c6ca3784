#pragma once

#include <QAbstractListModel>
#include <QVariant>
#include <QVariantList>

class QQmlVariantListModelPrivate;

// A QML list model of plain values: one value per row under the single role "qtVariant", with a small
// list vocabulary for QML. Indexes outside the rows are ignored by the editing slots and read as an
// invalid value. The count is announced after every change of the number of rows. GUI thread only.
class QQmlVariantListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr int variantRole = Qt::UserRole;

    explicit QQmlVariantListModel(QObject *parent = nullptr);
    // Views see every row removed first, as by clear().
    ~QQmlVariantListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void clear();
    int count() const;
    bool isEmpty() const;
    void append(const QVariant &item);
    void prepend(const QVariant &item);
    void insert(int idx, const QVariant &item);
    void appendList(const QVariantList &itemList);
    // The items land in front in reverse order: the list's last item becomes row 0.
    void prependList(const QVariantList &itemList);
    void replace(int pos, const QVariant &item);
    void insertList(int idx, const QVariantList &itemList);
    // The item of row idx ends at row pos; the rows between shift by one.
    void move(int idx, int pos);
    void remove(int idx);
    QVariant get(int idx) const;
    QVariantList list() const;

signals:
    void countChanged(int count);

private:
    bool isRow(int row) const;
    void announceCount();

    QQmlVariantListModelPrivate *d; // a child object
};
