#include "case/VariationTitle.h"

#include <QCoreApplication>

QString variationTitle(const QString &storedName, int position)
{
    // The name a new design is stored under, and the bare number a copy is given.
    static const QString newDesignName = QStringLiteral("unnamed design");
    const QString name = storedName.trimmed();
    if (name.isEmpty() || name.compare(newDesignName, Qt::CaseInsensitive) == 0)
        return QCoreApplication::translate("LMSnapshotListModel", "Design %1").arg(position + 1);
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    if (isNumber && number > 0 && name.front().isDigit())
        return QCoreApplication::translate("LMSnapshotListModel", "Design %1").arg(number);
    return storedName;
}
