/*
 * Remembers each icon's resource path as a dynamic property on the widget itself, so a redraw
 * needs nothing but the widget. The first call for a window or icon widget also enters it in a
 * list held by one event filter on the application object. When the application palette changes,
 * that filter walks both lists, and the icons are fetched again from the remembered paths in the
 * new colours. A window can also start the refresh itself by passing its change events to
 * handleThemeChangeEvent().
 */
#include "ui/common/widgets/ThemedIconButtons.h"

#include "ui/common/widgets/ThemedIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace ui {
namespace {

// Buttons and window icons share this key, so a widget remembers one path.
constexpr const char* kPathProperty = "themedIconPath";
// The two marks are separate because one widget can be in both lists, as a window with themed
// buttons and as the owner of a themed window icon.
constexpr const char* kHookedProperty = "qirThemePaletteHooked";
constexpr const char* kIconHookedProperty = "qirThemedWindowIconHooked";

void setWidgetIcon(QWidget* widget, const QString& path);

// The application object receives ApplicationPaletteChange for every change of the application
// palette; windows below the top level do not. One filter on it redraws every hooked window.
class ThemePaletteHooks final : public QObject {
public:
    static ThemePaletteHooks* instance()
    {
        // The application owns the filter and deletes it; the QPointer then turns null, so a later
        // application object in the same process gets a new filter.
        static QPointer<ThemePaletteHooks> hooks;
        if (!hooks) {
            hooks = new ThemePaletteHooks(qApp);
            qApp->installEventFilter(hooks);
        }
        return hooks;
    }

    // Takes duplicates as they come; the callers' hook properties keep a widget from being added
    // twice.
    void add(QWidget* window) { m_windows.append(window); }
    void addIconWidget(QWidget* widget) { m_iconWidgets.append(widget); }
    int count()
    {
        // A deleted window leaves a null QPointer behind, which must go before the size means live
        // windows.
        m_windows.removeAll(QPointer<QWidget>());
        return int(m_windows.size());
    }
    int iconWidgetCount()
    {
        m_iconWidgets.removeAll(QPointer<QWidget>());
        return int(m_iconWidgets.size());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            m_windows.removeAll(QPointer<QWidget>());
            // The loop runs over a copy, as setting icons can run code that hooks another window
            // and changes the list. The null test covers windows deleted on the way.
            const auto windows = m_windows;
            for (const QPointer<QWidget>& window : windows) {
                if (window)
                    refreshThemedIcons(window);
            }
            m_iconWidgets.removeAll(QPointer<QWidget>());
            const auto iconWidgets = m_iconWidgets;
            for (const QPointer<QWidget>& widget : iconWidgets) {
                if (widget)
                    setWidgetIcon(widget, widget->property(kPathProperty).toString());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    QList<QPointer<QWidget>> m_windows;
    QList<QPointer<QWidget>> m_iconWidgets;
};

void setButtonIcon(QAbstractButton* button, const QString& path)
{
    button->setIcon(ThemedIcons::instance().icon(path, ThemedIcons::Tinted));
}

void setWidgetIcon(QWidget* widget, const QString& path)
{
    // The palette goes in first, so that the cache cannot return an icon in the old colours.
    ThemedIcons::instance().setPalette(QApplication::palette());
    widget->setWindowIcon(ThemedIcons::instance().icon(path, ThemedIcons::CurrentColor));
}

}  // namespace

void applyThemedIcon(QAbstractButton* button, const QString& path)
{
    if (!button || path.isEmpty())
        return;
    button->setProperty(kPathProperty, path);
    if (qApp) {
        // A button without a parent is its own window. It is then hooked itself, and
        // refreshThemedIcons() still reaches it because it also looks at the root.
        QWidget* window = button->window() ? button->window() : button;
        if (!window->property(kHookedProperty).toBool()) {
            window->setProperty(kHookedProperty, true);
            ThemePaletteHooks::instance()->add(window);
        }
        ThemedIcons::instance().setPalette(QApplication::palette());
    }
    setButtonIcon(button, path);
}

void refreshThemedIcons(QObject* root)
{
    if (!root || !qApp)
        return;
    ThemedIcons::instance().setPalette(QApplication::palette());
    const auto buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        const QVariant path = button->property(kPathProperty);
        // Buttons that never got a themed icon have no such property and keep the icon they have.
        if (path.isValid())
            setButtonIcon(button, path.toString());
    }
    // findChildren() leaves out the root itself, so a root that is a button is handled here.
    if (auto* button = qobject_cast<QAbstractButton*>(root)) {
        const QVariant path = button->property(kPathProperty);
        if (path.isValid())
            setButtonIcon(button, path.toString());
    }
}

void setThemedIconPath(QWidget* widget, const QString& path)
{
    if (!widget || path.isEmpty() || !qApp)
        return;
    widget->setProperty(kPathProperty, path);
    if (!widget->property(kIconHookedProperty).toBool()) {
        widget->setProperty(kIconHookedProperty, true);
        ThemePaletteHooks::instance()->addIconWidget(widget);
    }
    setWidgetIcon(widget, path);
}

int themedWindowIconHookCount()
{
    // The filter needs an application object to live on, so without one the count is 0.
    return qApp ? ThemePaletteHooks::instance()->iconWidgetCount() : 0;
}

int themedIconHookedWindowCount()
{
    return qApp ? ThemePaletteHooks::instance()->count() : 0;
}

bool handleThemeChangeEvent(QWidget* window, QEvent* event)
{
    if (!window || !event)
        return false;
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        // The colours come from the application palette, even when the event is about the window's
        // own palette.
        refreshThemedIcons(window);
        return true;
    default:
        return false;
    }
}

}  // namespace ui
