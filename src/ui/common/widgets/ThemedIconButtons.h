#pragma once

class QAbstractButton;
class QEvent;
class QObject;
class QString;
class QWidget;

namespace ui {

// Gives the button the themed icon of a resource path (remembered in "themedIconPath") and keeps
// it in the palette's colours: the button's window is hooked once to redraw its icons when the
// application palette changes.
void applyThemedIcon(QAbstractButton* button, const QString& path);

// Sets the widget's window icon (the tab and title icon of a dock panel) from a resource path,
// drawn in the application palette's text colour, remembers the path in "themedIconPath" and
// redraws it on every application palette change. One hook per widget however often called.
void setThemedIconPath(QWidget* widget, const QString& path);

// Redraws the themed icons of every button below root with the application palette.
void refreshThemedIcons(QObject* root);

// For palette, style and theme changes: refreshes the window's themed icons and returns true.
// Windows call it from their event() before passing the event on.
bool handleThemeChangeEvent(QWidget* window, QEvent* event);

// Live windows hooked by applyThemedIcon (for tests).
int themedIconHookedWindowCount();
// Live widgets hooked by setThemedIconPath (for tests).
int themedWindowIconHookCount();

}  // namespace ui
