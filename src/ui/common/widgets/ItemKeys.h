#pragma once

#include <QString>

class QListWidgetItem;
class QTableWidgetItem;

namespace ui {

// Items that stand for a key (line id, channel name) show a label and hold the key in
// Qt::UserRole. The key of an item is that role's text whenever the role is set, even to an
// empty text, else the item's text.
QString itemIdentifier(const QListWidgetItem* item);
QString tableItemKey(const QTableWidgetItem* item);

// Shows the key's field label and stores the key.
void setItemFieldKey(QListWidgetItem* item, const QString& key);
void setItemFieldKey(QTableWidgetItem* item, const QString& key);

}  // namespace ui
