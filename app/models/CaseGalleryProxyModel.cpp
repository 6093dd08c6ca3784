#include "models/CaseGalleryProxyModel.h"

#include "case/LMCaseMetadata.h"
#include "models/CaseGalleryModel.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>

CaseGalleryProxyModel::CaseGalleryProxyModel(QAbstractItemModel *source)
    : QSortFilterProxyModel(nullptr)
{
    setSourceModel(source);
    if (auto *gallery = qobject_cast<CaseGalleryModel *>(source))
        connect(gallery, &CaseGalleryModel::isReadyChanged, this, &CaseGalleryProxyModel::resortWhenSourceReady);
    if (source)
        connect(source, &QAbstractItemModel::modelReset, this, &CaseGalleryProxyModel::resortWhenSourceReady);
    setFilterKeyColumn(0);
    setFilterRole(CaseGalleryModel::FullNameRole);
    setSortRole(CaseGalleryModel::LastOpenedRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
    // The gallery is usually ready before its proxy exists and would not announce it again.
    resortWhenSourceReady();
}

CaseGalleryProxyModel::~CaseGalleryProxyModel() = default;

void CaseGalleryProxyModel::resortWhenSourceReady()
{
    const auto *gallery = qobject_cast<const CaseGalleryModel *>(sourceModel());
    if (!gallery || !gallery->isReady())
        return;
    qDebug() << "Init gallery proxy model";
    // invalidate() and sort() announce their own layout changes.
    invalidate();
    sort(0, Qt::AscendingOrder);
}

int CaseGalleryProxyModel::sourceRow(int row) const
{
    return mapToSource(index(row, 0)).row();
}

void CaseGalleryProxyModel::setNameFilter(const QString &nameFilter)
{
    m_nameFilter = nameFilter.trimmed().toLower();
    if (!sourceModel())
        return;
    // The new filter announces the rows it hides and shows itself; a reset around it would send those
    // row changes in the middle of the reset.
    const QString pattern = m_nameFilter.isEmpty()
        ? QStringLiteral(".*")
        : QStringLiteral(".*%1.*").arg(QRegularExpression::escape(m_nameFilter));
    setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    emit nameFilterChanged();
}

void CaseGalleryProxyModel::setSorting(CaseGalleryProxyModel::GallerySorting sorting)
{
    setSortRole(sorting == GallerySortingName ? CaseGalleryModel::LastNameRole : CaseGalleryModel::LastOpenedRole);
    sort(0, Qt::AscendingOrder);
}

bool CaseGalleryProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int role = sortRole();
    // The gallery's own records answer the default order without a QVariant per look: sorting thousands
    // of cases reads the role some hundred thousand times.
    const auto *gallery = qobject_cast<const CaseGalleryModel *>(sourceModel());
    if (role == CaseGalleryModel::LastOpenedRole && gallery && left.model() == gallery && right.model() == gallery) {
        const QPointer<LMCaseMetadata> leftCase = gallery->caseAt(left.row());
        const QPointer<LMCaseMetadata> rightCase = gallery->caseAt(right.row());
        return (leftCase ? leftCase->lastOpened() : QDateTime()) > (rightCase ? rightCase->lastOpened() : QDateTime());
    }
    const QVariant leftValue = left.data(role);
    const QVariant rightValue = right.data(role);
    if (role == CaseGalleryModel::LastOpenedRole)
        return leftValue.toDateTime() > rightValue.toDateTime();
    if (role == CaseGalleryModel::LastNameRole) {
        const QString leftName = leftValue.toString();
        const QString rightName = rightValue.toString();
        if (!leftName.isEmpty() || !rightName.isEmpty())
            return QString::compare(leftName, rightName, Qt::CaseInsensitive) < 0;
        return QString::compare(left.data(CaseGalleryModel::FirstNameRole).toString(),
                   right.data(CaseGalleryModel::FirstNameRole).toString(), Qt::CaseInsensitive)
            < 0;
    }
    return QString::compare(leftValue.toString(), rightValue.toString(), Qt::CaseInsensitive) < 0;
}
