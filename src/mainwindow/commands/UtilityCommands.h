#pragma once

// Small commands of the window: a second instance for a new project, the runner program, the
// Help menu (manual, online help, contents, debug dialog, about box) and the theme.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QUrl;

namespace mainwindow {

class CommandRegistry;

class UtilityCommands : public QObject {
    Q_OBJECT
public:
    UtilityCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    // The entries, each added where the menu bar puts it.
    void addNewProjectEntry(QMenu* menu);
    void addExternalApplicationEntry(QMenu* menu);
    // The Help menu: the manual, the online help, Contents, Debug and About.
    void addHelpMenuEntries(QMenu* menu);
    // The theme menu of the menu bar's corner button; parent owns it.
    QMenu* buildThemeMenu(QWidget* parent);

    void startNewProjectInstance();
    void startExternalApplication();
    void showHelpWindow();
    void openOnlineHelp();
    void showDebugDialog();
    void showHelpContentsDialog();
    void showAboutDialog();
    // Stores the theme and applies it to the application.
    void setThemeMode(const QString& mode);
    // The theme menu checks the stored choice.
    void syncThemeMenu();

    // Opens web pages for the help commands; tests replace it. The default is QDesktopServices.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    static void setUrlOpener(UrlOpener opener);
    // The online help page.
    static QUrl onlineHelpUrl();
    // The offline manual: help/Tessaron.qch in the program's folder; tests give another (empty:
    // the program's own).
    static QString manualPath();
    static void setManualPath(const QString& path);

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    QPointer<QAction> m_themeActions[4];
};

}  // namespace mainwindow
