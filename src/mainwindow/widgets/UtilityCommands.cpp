// Small commands of the window: a second instance for a new project, the runner program, the
// manual and the online help, the theme, and the line summary CSV.
#include "mainwindow/widgets/MainWindow.h"

#include "app/ui/ApplicationTheme.h"
#include "core/DataModel.h"
#include "mainwindow/panels/PanelTables.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/CheckableMenuAction.h"
#include "ui/common/widgets/HelpWindow.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QTableWidget>
#include <QUrl>
#include "mainwindow/widgets/WindowHelpers.h"

#ifndef TESSARON_ONLINE_HELP_URL
// Used when the build defines no address of its own. onlineHelpUrl() wraps it in QStringLiteral,
// so a build that overrides it must pass a quoted string literal.
#define TESSARON_ONLINE_HELP_URL "https://www.vantrel.com/tessaron/help/"
#endif

namespace {

using mainwindow::windowhelpers::io;

// The opener sits in a function-local static, so it is built on the first call and one opener
// serves all windows of the process. Returning a reference lets setUrlOpener() assign through it;
// while it is empty, openOnlineHelp() falls back to QDesktopServices.
MainWindow::UrlOpener& urlOpener()
{
    static MainWindow::UrlOpener opener;
    return opener;
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

// Falls back to "system" when no theme has been stored, so syncThemeMenu() has a text to look up
// on a first run.
QString storedThemeText()
{
    return io().value(settings::Scope::Application, QString(settings::keys::ThemeMode), QStringLiteral("system")).toString();
}

}  // namespace

void MainWindow::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

QUrl MainWindow::onlineHelpUrl()
{
    return QUrl(QStringLiteral(TESSARON_ONLINE_HELP_URL), QUrl::TolerantMode);
}

void MainWindow::startNewProjectInstance()
{
    // Starts this same executable again with --new, so the project open in this window is not
    // touched.
    const QString program = QCoreApplication::applicationFilePath();
    if (!startDetached(program, {QStringLiteral("--new")}))
        warn(this, tr("New Project"), tr("Could not start %1.").arg(QDir::toNativeSeparators(program)));
}

void MainWindow::startExternalApplication()
{
    const QString folder = projectFolder();
    // The runner is handed the project folder as its one argument, so a missing model, a project
    // without lines or a blank folder stops here with a warning.
    if (!m_dataModel || m_dataModel->lineCount() == 0 || folder.trimmed().isEmpty()) {
        warn(this, tr("External Application"), tr("Open an imported project before starting an external application."));
        return;
    }
    const QString runner = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fenwright"));
    if (!QFileInfo(runner).isFile()) {
        warn(this, tr("External Application"), tr("fenwright was not found next to Tessaron."));
        return;
    }
    if (!startDetached(runner, {folder}))
        warn(this, tr("External Application"), tr("Could not start %1.").arg(QDir::toNativeSeparators(runner)));
}

void MainWindow::showHelpWindow()
{
    auto* help = findChild<ui::HelpWindow*>(QStringLiteral("TessaronHelpWindow"));
    if (!help) {
        help = new ui::HelpWindow(this);
        QString error;
        const QString manual = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/Tessaron.qch"));
        // A window whose manual fails to load is deleted at once. Left as a child, it could be
        // found by the next call and shown without its manual.
        if (!help->loadManual(manual, &error)) {
            delete help;
            warn(this, tr("Help"), error);
            return;
        }
    }
    // show() would leave a minimised window minimised, so that case needs showNormal().
    if (help->isMinimized())
        help->showNormal();
    else
        help->show();
    help->raise();
    help->activateWindow();
}

void MainWindow::openOnlineHelp()
{
    const QUrl url = onlineHelpUrl();
    // Only a secure web page is opened, whatever the build was given.
    const bool secure = url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The && stops before any opener is called when the address is not https. A set opener
    // replaces the desktop service, and its result decides whether the warning appears.
    const bool opened = secure && (urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url));
    if (!opened)
        warn(this, tr("Online help"), tr("Cannot open online help:\n%1").arg(url.toString()));
}

void MainWindow::setThemeMode(const QString& mode)
{
    io().setValue(settings::Scope::Application, QString(settings::keys::ThemeMode), mode);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(application, parseApplicationThemeMode(mode));
    // Runs after the new theme is applied, so the icons are refreshed against the new theme and
    // not the previous one.
    ui::refreshThemedIcons(this);
}

void MainWindow::syncThemeMenu()
{
    const int entry = mainwindow::themeMenuEntryForText(storedThemeText());
    // Ticks the entry whose index matches and clears the others; an index outside 0 to 3 would
    // leave all four unticked.
    for (int i = 0; i < 4; ++i) {
        if (m_themeActions[i])
            m_themeActions[i]->setChecked(i == entry);
    }
}

void MainWindow::exportLineSummaryCsv()
{
    const auto* table = findChild<QTableWidget*>(QStringLiteral("LineDetailsTable"));
    if (!table)
        return;
    // The dialog starts in the project folder, else in the startup project path, else in the
    // current directory; a blank text counts as missing at the first two steps.
    QString folder = projectFolder().trimmed();
    if (folder.isEmpty())
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export Line Summary CSV"), QDir(folder).filePath(QStringLiteral("line_summary.csv")),
                                     tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    // Written whole or not at all: an earlier file stays as it was when anything fails.
    QSaveFile file(path);
    const QByteArray bytes = mainwindow::tableWidgetToCsv(table, true).toUtf8();
    // The order matters: commit() is what puts the new file in place of the old one, and it is
    // reached only after the file opened and the byte count written equals the full size. A short
    // write therefore counts as a failure.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written) {
        file.cancelWriting();
        warn(this, tr("Export Line Summary CSV"), tr("Could not write file:\n%1").arg(path));
    }
}
