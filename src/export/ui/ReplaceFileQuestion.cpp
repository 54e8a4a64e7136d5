#include "export/ui/ReplaceFileQuestion.h"

#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace ui {

bool confirmFileReplacement(QWidget* parent, const QString& path, QString* confirmedPath)
{
    if (!QFileInfo::exists(path)) {
        confirmedPath->clear();
        return true;
    }
    if (!confirmedPath->isEmpty() && core::samePath(*confirmedPath, path))
        return true;
    const auto answer = QMessageBox::question(
        parent, QCoreApplication::translate("ReplaceFileQuestion", "Replace File"),
        QCoreApplication::translate("ReplaceFileQuestion", "%1 already exists. Do you want to replace it?")
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    *confirmedPath = path;
    return true;
}

}  // namespace ui
