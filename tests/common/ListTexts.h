#pragma once

#include <QListWidget>
#include <QStringList>

namespace testsupport {

// The item texts of a list widget, top to bottom.
inline QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

}  // namespace testsupport
