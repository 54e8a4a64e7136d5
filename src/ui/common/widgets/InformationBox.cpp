#include "ui/common/widgets/InformationBox.h"

#include "platform/DesktopLaunchers.h"

#include <QMessageBox>
#include <QPushButton>

namespace ui {

void showInformationWithExplorerButton(QWidget* parent, const QString& title, const QString& text, const QString& path)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("InformationWithExplorerButton"));
    const QString trimmed = path.trimmed();
    QPushButton* show = nullptr;
    if (!trimmed.isEmpty())
        show = box.addButton(QMessageBox::tr("Show in File Manager"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Ok);
    box.exec();
    if (show && box.clickedButton() == show)
        ::showInExplorer(trimmed);
}

}  // namespace ui
