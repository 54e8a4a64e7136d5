#pragma once

// Pictures of the program for reports: snapshots of the views, legend pictures and colour bars on
// the clipboard, from the menu bar's clipboard button.

#include "mainwindow/commands/CommandContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRgb>

class QAction;
class QMenu;
class QPixmap;

namespace ui {
struct ProfileLegendEntry;
}

namespace mainwindow {

class CommandRegistry;

class ClipboardCommands : public QObject {
    Q_OBJECT
public:
    ClipboardCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    // The clipboard button's menu; parent owns it.
    QMenu* buildClipboardMenu(QWidget* parent);

    // A picture of the widget (with "Light theme on copy" in the light theme); the main window
    // without its menu bar when cropMenuBar is set.
    void copyWidgetSnapshot(QWidget* widget, const QString& success, const QString& failure, bool cropMenuBar);
    void copyProfileLegend();
    void copySectionAuxiliaryLegend();
    void copySectionColourbar(bool horizontal);
    void copyMapColourbar(bool horizontal);
    // The menu's switch shows the stored choice.
    void syncLightThemeOnCopyAction();

private:
    // The picture on the clipboard with the success text, or the failure text for none.
    void putPixmap(const QPixmap& pixmap, const QString& success, const QString& failure);
    void copyLegendPixmap(const QList<ui::ProfileLegendEntry>& entries, const QString& title, const QString& success,
                          const QString& failure);
    void copyColourbarSvg(const QList<QRgb>& colours, double minimum, double maximum, const QString& dataType,
                          int orientation, const QList<double>& ticks, const QString& success, const QString& failure);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    QPointer<QAction> m_lightThemeOnCopy;
};

}  // namespace mainwindow
