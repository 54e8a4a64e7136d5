/*
 * Colours a line map from a dialog's palette and repeats this through one event filter that
 * watches the dialog, the map and the application.
 */
#include "heatmap/widgets/LineMapTheme.h"

#include "heatmap/widgets/PlanMapRasterWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include <cmath>
#include <functional>
#include <utility>

namespace ui {

namespace {

// Runs its call on palette and theme changes of the widgets it watches; never eats the event.
class ThemeChangeFilter : public QObject {
public:
    ThemeChangeFilter(QObject* parent, std::function<void()> apply) : QObject(parent), m_apply(std::move(apply)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ApplicationPaletteChange:
        case QEvent::PaletteChange:
        case QEvent::ThemeChange:
            m_apply();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_apply;
};

}  // namespace

void applyLineMapTheme(const QWidget* dialog, heatmap::PlanMapRasterWidget* map)
{
    if (!dialog || !map)
        return;
    const QPalette palette = dialog->palette();
    const QColor base = palette.color(QPalette::Base);
    map->setBackgroundColours(base, base);
    QColor text = palette.color(QPalette::Text);
    // On a white base (lightness 1.0) a text of lightness 0.7 differs by only 0.3, so near-black
    // replaces it; on a base of 0.2 it differs by 0.5 and stays.
    if (!text.isValid() || std::abs(text.lightnessF() - base.lightnessF()) < 0.35)
        text = base.lightnessF() > 0.5 ? QColor(24, 24, 24) : QColor(238, 238, 238);
    text.setAlpha(195);
    map->setLineColour(text);
}

void followLineMapTheme(QWidget* dialog, heatmap::PlanMapRasterWidget* map)
{
    if (!dialog || !map)
        return;
    applyLineMapTheme(dialog, map);
    // The filter lives as long as the dialog, so the map may be destroyed first; the pointer is
    // then null and the call does nothing. The dialog needs no such guard.
    QPointer<heatmap::PlanMapRasterWidget> guarded(map);
    const auto apply = [dialog, guarded] {
        if (guarded)
            applyLineMapTheme(dialog, guarded);
    };
    // One filter serves all three objects. As the dialog's child it is deleted with it, and Qt
    // then stops calling it for the others.
    auto* filter = new ThemeChangeFilter(dialog, apply);
    dialog->installEventFilter(filter);
    map->installEventFilter(filter);
    // The application object receives ApplicationPaletteChange for every change of its palette.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        qGuiApp->installEventFilter(filter);
}

}  // namespace ui
