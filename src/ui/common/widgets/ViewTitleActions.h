#pragma once

class QAction;
class QHBoxLayout;
class QToolButton;
class QWidget;

namespace ui {

// The five actions of a view's title strip, in strip order; any may be null.
struct ViewTitleActions {
    QAction* leftPanel = nullptr;
    QAction* rightPanel = nullptr;
    QAction* maximize = nullptr;
    QAction* hide = nullptr;
    QAction* viewActions = nullptr;  // its menu is the view's title menu
};

// Adds the view's title button ("ViewTitleMenuButton": the dock's title, opening the title menu),
// as wide as the widest view name so the title areas of all views line up, then buttons for the
// left-panel and right-panel actions. Buttons are children of the layout's parent widget.
QToolButton* addViewTitleMenuButton(QHBoxLayout* layout, QWidget* dock, const ViewTitleActions& actions);

// Adds an icon-only button for each action that is set, in record order, visible while its action
// is visible.
void addViewActionButtons(QHBoxLayout* layout, const ViewTitleActions& actions);

}  // namespace ui
