/*
 * Keeps a list of QVariant values and wraps each edit in the begin/end calls that attached views
 * rely on. The single-item and append variants pass through insertList, while prependList, clear,
 * remove and move change the list themselves. Edits that can alter the number of rows finish with
 * announceCount.
 */
#include "models/QQmlVariantListModel.h"

// The model's state, a child object of the model.
class QQmlVariantListModelPrivate : public QObject
{
public:
    explicit QQmlVariantListModelPrivate(QQmlVariantListModel *model)
        : QObject(model)
        , model(model)
    {
    }

    // The count last sent with countChanged, which tells announceCount whether there is news.
    int announcedCount = 0;
    QList<QVariant> items;
    const QHash<int, QByteArray> roleNames { { QQmlVariantListModel::variantRole, "qtVariant" } };
    QQmlVariantListModel *model;
};

QQmlVariantListModel::QQmlVariantListModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(new QQmlVariantListModelPrivate(this))
{
}

QQmlVariantListModel::~QQmlVariantListModel()
{
    // Must run here, while d still exists: the QObject base destructor deletes it later as a
    // child.
    clear();
}

int QQmlVariantListModel::rowCount(const QModelIndex &parent) const
{
    // A list: rows have no children.
    return parent.isValid() ? 0 : int(d->items.size());
}

bool QQmlVariantListModel::isRow(int row) const
{
    return row >= 0 && row < d->items.size();
}

QVariant QQmlVariantListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, so isRow turns it away too.
    if (!isRow(index.row()) || role != variantRole)
        return {};
    return d->items.at(index.row());
}

bool QQmlVariantListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isRow(index.row()) || role != variantRole)
        return false;
    d->items[index.row()] = value;
    emit dataChanged(index, index, { variantRole });
    return true;
}

QHash<int, QByteArray> QQmlVariantListModel::roleNames() const
{
    return d->roleNames;
}

// Call it after the end...Rows call, so that listeners find the model consistent. The new count is
// stored before the signal, so a slot that edits the list again compares against the right number.
void QQmlVariantListModel::announceCount()
{
    const int now = int(d->items.size());
    if (now == d->announcedCount)
        return;
    d->announcedCount = now;
    emit countChanged(now);
}

void QQmlVariantListModel::clear()
{
    if (d->items.isEmpty())
        return;
    // The last row is inclusive: three items give 0 to 2. An empty list would give 0 to -1, hence
    // the early return.
    beginRemoveRows(QModelIndex(), 0, int(d->items.size()) - 1);
    d->items.clear();
    endRemoveRows();
    announceCount();
}

int QQmlVariantListModel::count() const
{
    return int(d->items.size());
}

bool QQmlVariantListModel::isEmpty() const
{
    return d->items.isEmpty();
}

void QQmlVariantListModel::append(const QVariant &item)
{
    insert(int(d->items.size()), item);
}

void QQmlVariantListModel::prepend(const QVariant &item)
{
    insert(0, item);
}

void QQmlVariantListModel::insert(int idx, const QVariant &item)
{
    // The braces make a one-element list, so an item that itself holds a list still becomes one
    // row.
    insertList(idx, { item });
}

void QQmlVariantListModel::appendList(const QVariantList &itemList)
{
    insertList(int(d->items.size()), itemList);
}

void QQmlVariantListModel::prependList(const QVariantList &itemList)
{
    if (itemList.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, int(itemList.size()) - 1);
    // Prepending a, b to a list holding c gives b, a, c.
    for (const QVariant &item : itemList)
        d->items.prepend(item);
    endInsertRows();
    announceCount();
}

void QQmlVariantListModel::replace(int pos, const QVariant &item)
{
    if (!isRow(pos))
        return;
    d->items[pos] = item;
    emit dataChanged(index(pos), index(pos), { variantRole });
}

// An idx equal to the size is allowed and appends. Two items at idx 1 are announced as rows 1 to
// 2, and adding i to idx keeps their order.
void QQmlVariantListModel::insertList(int idx, const QVariantList &itemList)
{
    if (itemList.isEmpty() || idx < 0 || idx > d->items.size())
        return;
    beginInsertRows(QModelIndex(), idx, idx + int(itemList.size()) - 1);
    for (qsizetype i = 0; i < itemList.size(); ++i)
        d->items.insert(idx + i, itemList.at(i));
    endInsertRows();
    announceCount();
}

// With a, b, c, moving 0 to 2 announces destination 3 and gives b, c, a; moving 2 to 0 announces 0
// and gives c, a, b. Equal positions must return early, since Qt refuses a move onto itself.
void QQmlVariantListModel::move(int idx, int pos)
{
    if (!isRow(idx) || !isRow(pos) || idx == pos)
        return;
    // The destination is the row in front of which the moved row lands, counted before the move.
    beginMoveRows(QModelIndex(), idx, idx, QModelIndex(), pos < idx ? pos : pos + 1);
    d->items.move(idx, pos);
    endMoveRows();
}

void QQmlVariantListModel::remove(int idx)
{
    if (!isRow(idx))
        return;
    beginRemoveRows(QModelIndex(), idx, idx);
    d->items.removeAt(idx);
    endRemoveRows();
    announceCount();
}

QVariant QQmlVariantListModel::get(int idx) const
{
    return isRow(idx) ? d->items.at(idx) : QVariant();
}

QVariantList QQmlVariantListModel::list() const
{
    return d->items;
}
