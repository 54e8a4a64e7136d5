/*
 * Gives list and table items one shared way to store and read a key, through templates because the
 * two Qt item classes have no common base.
 */
#include "ui/common/widgets/ItemKeys.h"

#include "ui/common/CoreFieldLabel.h"

#include <QListWidgetItem>
#include <QTableWidgetItem>

namespace ui {
namespace {

template <typename Item>
QString keyOf(const Item* item)
{
    if (!item)
        return {};
    // The test is for validity, not emptiness, so a stored empty key is not replaced by the label.
    const QVariant key = item->data(Qt::UserRole);
    return key.isValid() ? key.toString() : item->text();
}

template <typename Item>
void setFieldKey(Item* item, const QString& key)
{
    if (!item)
        return;
    item->setText(coreFieldLabel(key));
    item->setData(Qt::UserRole, key);
}

}  // namespace

QString itemIdentifier(const QListWidgetItem* item)
{
    return keyOf(item);
}

QString tableItemKey(const QTableWidgetItem* item)
{
    return keyOf(item);
}

void setItemFieldKey(QListWidgetItem* item, const QString& key)
{
    setFieldKey(item, key);
}

void setItemFieldKey(QTableWidgetItem* item, const QString& key)
{
    setFieldKey(item, key);
}

}  // namespace ui
