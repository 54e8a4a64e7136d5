#include "mainwindow/widgets/WindowDrilling.h"

#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/DrillingWindow.h"
#include "drilling/widgets/PlanMapDrillingSource.h"
#include "mainwindow/commands/ProjectDialogCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionViewer3DController.h"
#include "settings/AppSettings.h"
#include "views/widgets/PlanMapWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtDebug>

namespace mainwindow {

namespace {

// Before the page's closing stretch, when it has one.
void addToToolPage(QWidget* page, QWidget* panel)
{
    auto* layout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
    if (!layout)
        return;
    const int last = layout->count() - 1;
    if (last >= 0 && layout->itemAt(last)->spacerItem())
        layout->insertWidget(last, panel);
    else
        layout->addWidget(panel);
}

}  // namespace

WindowDrilling::WindowDrilling() = default;
WindowDrilling::~WindowDrilling()
{
    // The window's children (the model among them) outlive its neighbours.
    QObject::disconnect(m_autosave);
    if (m_model && !m_model->parent())
        delete m_model;
}

void WindowDrilling::attach(MainWindow& window)
{
    m_window = &window;
    LeftColumn* column = window.controlColumn();
    if (!column)
        return;
    core::drilling::Model* model = ensureDrillingModel();
    const std::pair<QWidget*, int> pages[] = {{column->sectionPage, 3}, {column->lineContextPage, 2}};
    for (const auto& [page, view] : pages) {
        if (!page)
            continue;
        auto* panel = new ui::DrillingPanel(model, view, page);
        panel->setObjectName(view == 3 ? QStringLiteral("SectionDrillingPanel") : QStringLiteral("LineContextDrillingPanel"));
        QObject::connect(panel, &ui::DrillingPanel::setupRequested, &window, [this] { showDrillingWindow(); });
        addToToolPage(page, panel);
    }
}

void WindowDrilling::attachView(ToolPanelView& view)
{
    QObject::connect(&view, &ToolPanelView::drillingSetupRequested, &view, [this] { showDrillingWindow(); });
    auto* planMap = qobject_cast<PlanMapWindowView*>(&view);
    if (!planMap || !planMap->planMap())
        return;
    ensureDrillingModel();
    planMap->planMap()->setDrillingModel(m_planSource);
}

void WindowDrilling::showDrillingHole(const QString& id)
{
    if (ui::DrillingWindow* window = ensureDrillingWindow())
        window->inspectHole(id);
}

core::drilling::Model* WindowDrilling::ensureDrillingModel()
{
    if (m_model)
        return m_model;
    m_model = new core::drilling::Model(m_window);
    // One plan-map adapter over the model for the window's life.
    m_planSource = new ui::PlanMapDrillingSource(m_model, m_model);
    m_autosave = QObject::connect(m_model, &core::drilling::Model::changed, m_model, [this] {
        saveDrillingSetup();
        if (m_window)
            if (SectionViewer3DController* viewer = m_window->sectionViewer3D())
                viewer->sendSectionViewer3DDrilling();
    });
    return m_model;
}

ui::DrillingWindow* WindowDrilling::ensureDrillingWindow()
{
    if (m_drillingWindow)
        return m_drillingWindow;
    m_drillingWindow = new ui::DrillingWindow(ensureDrillingModel(), m_window);
    if (m_window) {
        MainWindow* window = m_window;
        QObject::connect(m_drillingWindow, &ui::DrillingWindow::projectDemRequested, window,
                         [window] { window->projectDialogCommands().editProjectDem(); });
    }
    return m_drillingWindow;
}

void WindowDrilling::showDrillingWindow()
{
    ui::DrillingWindow* window = ensureDrillingWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowDrilling::loadDrillingSetup(const QString& projectFolder)
{
    core::drilling::Model* model = ensureDrillingModel();
    const QString folder =
        projectFolder.trimmed().isEmpty() ? QString() : QDir::cleanPath(QFileInfo(projectFolder.trimmed()).absoluteFilePath());
    const bool sameFolder = model->projectFolder() == folder;
    m_suppressAutosave = true;
    model->setProjectFolder(folder);
    m_suppressAutosave = false;
    const QString error = model->loadResult().error;
    if (!error.isEmpty()) {
        qWarning().noquote() << error;
        if (m_window)
            m_window->statusBar()->showMessage(QStringLiteral("Drilling setup: %1").arg(error), 10000);
    }
    if (!sameFolder && !model->configuration().sources.isEmpty())
        ensureDrillingWindow()->startLoad();
}

void WindowDrilling::saveDrillingSetup()
{
    if (!m_model || m_suppressAutosave || m_model->projectFolder().isEmpty())
        return;
    // A drilling.json that could not be read stays as the user left it until a Load or an
    // opened JSON replaces the setup.
    if (!m_model->setupError().isEmpty())
        return;
    const QString target = QDir(m_model->projectFolder()).filePath(QStringLiteral("drilling.json"));
    QString error;
    if (m_model->saveConfigurationJson(target, &error)) {
        if (m_window)
            m_window->appendProjectHistory(QStringLiteral("Drilling"),
                                           QStringLiteral("Saved drilling setup to %1").arg(target));
        return;
    }
    qWarning().noquote() << error;
    if (m_window)
        m_window->statusBar()->showMessage(QStringLiteral("Could not save drilling setup: %1").arg(error), 10000);
}

}  // namespace mainwindow
