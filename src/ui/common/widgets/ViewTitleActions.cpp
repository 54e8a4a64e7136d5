/*
 * Turns the actions of a view's title strip into tool buttons in a layout the caller supplies.
 * addViewTitleMenuButton builds the text button, then passes the two side-panel actions to
 * addViewActionButtons, which sends each action through addActionButton. Text and width follow the
 * dock's title and visibility follows the action, through connections that end with the button.
 */
#include "ui/common/widgets/ViewTitleActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace ui {
namespace {

void addActionButton(QHBoxLayout* layout, QAction* action)
{
    if (!action)
        return;
    auto* button = new QToolButton(layout->parentWidget());
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setDefaultAction(action);
    if (action->menu())
        button->setPopupMode(QToolButton::InstantPopup);
    // The default action does not carry its visibility over, so it is copied here and again on
    // each change. The layout needs a parent widget by now, or a visible button would open as a
    // window.
    button->setVisible(action->isVisible());
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setVisible(action->isVisible()); });
    layout->addWidget(button);
}

// Measures by setting each text on the button, so the last setText is what leaves the title
// showing. Hints of 90 for the title and at most 70 for the other names give 90.
int widestTitleWidth(QToolButton* button, const QString& title)
{
    const QStringList names{title,
                            QCoreApplication::translate("ui::ViewTitle", "Grid"),
                            QCoreApplication::translate("ui::ViewTitle", "Map"),
                            QCoreApplication::translate("ui::ViewTitle", "Section"),
                            QCoreApplication::translate("ui::ViewTitle", "Profile"),
                            QCoreApplication::translate("ui::ViewTitle", "Line plot")};
    int widest = 0;
    for (const QString& name : names) {
        button->setText(name);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setText(title);
    return widest;
}

}  // namespace

QToolButton* addViewTitleMenuButton(QHBoxLayout* layout, QWidget* dock, const ViewTitleActions& actions)
{
    if (!layout)
        return nullptr;
    auto* button = new QToolButton(layout->parentWidget());
    button->setObjectName(QStringLiteral("ViewTitleMenuButton"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    if (actions.viewActions)
        button->setMenu(actions.viewActions->menu());
    const auto follow = [button](const QString& title) {
        button->setFixedWidth(widestTitleWidth(button, title));
        button->setToolTip(title);
    };
    // windowTitleChanged reports later changes only, hence the first call by hand.
    if (dock) {
        follow(dock->windowTitle());
        QObject::connect(dock, &QWidget::windowTitleChanged, button, follow);
    }
    layout->addWidget(button);
    // The other fields stay null and are skipped, so they get no button here.
    ViewTitleActions sidePanels;
    sidePanels.leftPanel = actions.leftPanel;
    sidePanels.rightPanel = actions.rightPanel;
    addViewActionButtons(layout, sidePanels);
    return button;
}

void addViewActionButtons(QHBoxLayout* layout, const ViewTitleActions& actions)
{
    if (!layout)
        return;
    for (QAction* action : {actions.leftPanel, actions.rightPanel, actions.maximize, actions.hide,
                            actions.viewActions})
        addActionButton(layout, action);
}

}  // namespace ui
