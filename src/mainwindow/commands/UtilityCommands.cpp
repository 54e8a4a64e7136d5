#include "mainwindow/commands/UtilityCommands.h"

#include "app/ui/ApplicationTheme.h"
#include "core/DataModel.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/DebugDialog.h"
#include "ui/common/widgets/HelpWindow.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#ifndef TESSARON_ONLINE_HELP_URL
#define TESSARON_ONLINE_HELP_URL "https://www.vantrel.com/tessaron/help/"
#endif

namespace mainwindow {

namespace {

UtilityCommands::UrlOpener& urlOpener()
{
    static UtilityCommands::UrlOpener opener;
    return opener;
}

}  // namespace

UtilityCommands::UtilityCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void UtilityCommands::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

QUrl UtilityCommands::onlineHelpUrl()
{
    return QUrl(QStringLiteral(TESSARON_ONLINE_HELP_URL), QUrl::TolerantMode);
}

void UtilityCommands::addNewProjectEntry(QMenu* menu)
{
    m_registry.add(menu, tr("New..."), {}, Needs::Nothing, [this] { startNewProjectInstance(); });
}

void UtilityCommands::addExternalApplicationEntry(QMenu* menu)
{
    // Enabled without a project: the command itself says that one must be open.
    QAction* external = m_registry.add(menu, tr("External Application..."), {}, Needs::Nothing,
                                       [this] { startExternalApplication(); });
    external->setObjectName(QStringLiteral("ExternalApplicationAction"));
}

void UtilityCommands::addHelpEntries(QMenu* menu)
{
    QAction* offline = m_registry.add(menu, tr("Help"), {}, Needs::Nothing, [this] { showHelpWindow(); });
    offline->setObjectName(QStringLiteral("actionOfflineHelp"));
    offline->setVisible(false);
    QAction* online = m_registry.add(menu, tr("Online help"), {}, Needs::Nothing, [this] { openOnlineHelp(); });
    online->setObjectName(QStringLiteral("actionOnlineHelp"));
    online->setVisible(false);
    menu->addSeparator()->setVisible(false);
}

void UtilityCommands::addDebugEntry(QMenu* menu)
{
    QAction* debug = m_registry.add(menu, tr("Debug..."), {}, Needs::Nothing, [this] { showDebugDialog(); });
    debug->setObjectName(QStringLiteral("actionDebug"));
}

QMenu* UtilityCommands::buildThemeMenu(QWidget* parent)
{
    auto* menu = new QMenu(tr("Theme"), parent);
    menu->setObjectName(QStringLiteral("TessaronThemeMenu"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const QString texts[] = {tr("System"), tr("Fusion (System colours)"), tr("Light"), tr("Dark")};
    const QList<QString>& values = themeMenuValues();
    for (int i = 0; i < 4; ++i) {
        const QString value = values.at(i);
        QAction* action = m_registry.add(menu, texts[i], {}, Needs::Nothing, [this, value] { setThemeMode(value); });
        action->setCheckable(true);
        action->setData(value);
        group->addAction(action);
        m_themeActions[i] = action;
    }
    connect(menu, &QMenu::aboutToShow, this, &UtilityCommands::syncThemeMenu);
    return menu;
}

void UtilityCommands::startNewProjectInstance()
{
    const QString program = QCoreApplication::applicationFilePath();
    if (!m_context.startDetached(program, {QStringLiteral("--new")}))
        m_context.warn(tr("New Project"), tr("Could not start %1.").arg(QDir::toNativeSeparators(program)));
}

void UtilityCommands::startExternalApplication()
{
    const QString folder = m_context.projectFolder();
    const core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0 || folder.trimmed().isEmpty()) {
        m_context.warn(tr("External Application"), tr("Open an imported project before starting an external application."));
        return;
    }
    const QString runner = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fenwright"));
    if (!QFileInfo(runner).isFile()) {
        m_context.warn(tr("External Application"), tr("fenwright was not found next to Tessaron."));
        return;
    }
    if (!m_context.startDetached(runner, {folder}))
        m_context.warn(tr("External Application"), tr("Could not start %1.").arg(QDir::toNativeSeparators(runner)));
}

void UtilityCommands::showHelpWindow()
{
    QWidget* parent = m_context.dialogParent();
    auto* help = parent->findChild<ui::HelpWindow*>(QStringLiteral("TessaronHelpWindow"));
    if (!help) {
        help = new ui::HelpWindow(parent);
        QString error;
        const QString manual = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/Tessaron.qch"));
        if (!help->loadManual(manual, &error)) {
            delete help;
            m_context.warn(tr("Help"), error);
            return;
        }
    }
    if (help->isMinimized())
        help->showNormal();
    else
        help->show();
    help->raise();
    help->activateWindow();
}

void UtilityCommands::openOnlineHelp()
{
    const QUrl url = onlineHelpUrl();
    // Only a secure web page is opened, whatever the build was given.
    const bool secure = url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool opened = secure && (urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url));
    if (!opened)
        m_context.warn(tr("Online help"), tr("Cannot open online help:\n%1").arg(url.toString()));
}

void UtilityCommands::showDebugDialog()
{
    ui::DebugDialog dialog(m_context.dialogParent());
    dialog.exec();
}

void UtilityCommands::setThemeMode(const QString& mode)
{
    m_context.settings().io().setValue(settings::Scope::Application, QString(settings::keys::ThemeMode), mode);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(application, parseApplicationThemeMode(mode));
    ui::refreshThemedIcons(m_context.dialogParent());
}

void UtilityCommands::syncThemeMenu()
{
    const QString stored = m_context.settings()
                               .io()
                               .value(settings::Scope::Application, QString(settings::keys::ThemeMode), QStringLiteral("system"))
                               .toString();
    const int entry = themeMenuEntryForText(stored);
    for (int i = 0; i < 4; ++i) {
        if (m_themeActions[i])
            m_themeActions[i]->setChecked(i == entry);
    }
}

}  // namespace mainwindow
