/*
 * Builds message boxes whose text stays bounded: setBoundedMessageText() shortens what is shown,
 * and showInformationWithExplorerButton() uses it, runs the box modally and only then acts on the
 * button that closed it.
 */
#include "ui/common/widgets/InformationBox.h"

#include "platform/DesktopLaunchers.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <algorithm>

namespace ui {

void setBoundedMessageText(QMessageBox& box, const QString& text, int maxLines)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() <= maxLines) {
        box.setText(text);
        return;
    }
    // Two lines are held back for the blank line and the count: with a limit of 20, a text of 25
    // lines shows 18 and reports 7 more, again 20 in all.
    const int shown = std::max(1, maxLines - 2);
    QStringList head = lines.mid(0, shown);
    head << QString() << QMessageBox::tr("... and %1 more line(s); see Show Details.").arg(lines.size() - shown);
    box.setText(head.join(QLatin1Char('\n')));
    box.setDetailedText(text);
}

void showInformationWithExplorerButton(QWidget* parent, const QString& title, const QString& text, const QString& path)
{
    QMessageBox box(QMessageBox::Information, title, QString(), QMessageBox::NoButton, parent);
    setBoundedMessageText(box, text);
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
