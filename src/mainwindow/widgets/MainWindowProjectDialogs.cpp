// Project commands with a dialog of their own: the terrain raster and the sub-project list.

#include "mainwindow/widgets/MainWindow.h"

#include "core/DataModel.h"
#include "mainwindow/ProjectDetails.h"
#include "mainwindow/SubprojectList.h"
#include "mainwindow/panels/PanelTableStyle.h"
#include "mainwindow/panels/PanelTables.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTableWidget>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using mainwindow::windowhelpers::io;
using mainwindow::windowhelpers::store;

namespace {

MainWindow::DialogHook& dialogHook()
{
    static MainWindow::DialogHook hook;
    return hook;
}

QAction* projectMenuAction(QMenuBar* bar, const QString& text)
{
    for (QAction* menuAction : bar->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu || menu->objectName() != QLatin1String("ProjectMenu"))
            continue;
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
    }
    return nullptr;
}

// Whether a command of the menu bar can be used now: the DEM dialog mentions only those.
bool menuCommandEnabled(QMenuBar* bar, const QString& text)
{
    for (QAction* menuAction : bar->actions()) {
        if (QMenu* menu = menuAction->menu())
            for (QAction* action : menu->actions())
                if (action->text() == text)
                    return action->isEnabled();
    }
    return false;
}

QString projectDemNote(bool viewer3D, bool drilling, bool gridSample)
{
    QStringList sentences{
        MainWindow::tr("The raster must already use the project CRS; no transformations are performed.")};
    if (viewer3D && drilling)
        sentences << MainWindow::tr("The 3D Section Viewer drapes the map tiles and vector overlays on this DEM, and "
                                    "drilling can sample it for collar elevations.");
    else if (viewer3D)
        sentences << MainWindow::tr("The 3D Section Viewer drapes the map tiles and vector overlays on this DEM.");
    else if (drilling)
        sentences << MainWindow::tr("Drilling can sample it for collar elevations.");
    sentences << MainWindow::tr("This does not change section elevations.");
    if (gridSample)
        sentences << MainWindow::tr("To use DEM elevations for sections, use Processing > Grid Sample with target "
                                    "Core field (Elevation RL).");
    return sentences.join(QLatin1Char(' '));
}

}  // namespace

void MainWindow::setDialogHook(DialogHook hook)
{
    dialogHook() = std::move(hook);
}

int MainWindow::runProjectDialog(QDialog& dialog)
{
    if (dialogHook())
        dialogHook()(&dialog);
    return dialog.exec();
}

void MainWindow::connectProjectDialogCommands()
{
    if (QAction* dem = projectMenuAction(menuBar(), tr("DEM..."))) {
        dem->setEnabled(true);
        connect(dem, &QAction::triggered, this, &MainWindow::handleProjectDem);
    }
    if (QAction* details = projectMenuAction(menuBar(), tr("Details..."))) {
        details->setEnabled(true);
        connect(details, &QAction::triggered, this, &MainWindow::showProjectDetails);
    }
    // "Manage subprojects..." stays disabled until its dialog exists.
}

void MainWindow::handleProjectDem()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Project DEM"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* row = new QWidget(&dialog);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(store().projectGroup().demPath.trimmed(), row);
    edit->setObjectName(QStringLiteral("ProjectDemPathEdit"));
    edit->setMinimumWidth(360);
    auto* browse = new QPushButton(tr("Browse..."), row);
    rowLayout->addWidget(edit);
    rowLayout->addWidget(browse);
    form->addRow(tr("Terrain raster path"), row);
    layout->addLayout(form);
    auto* note = new QLabel(projectDemNote(menuCommandEnabled(menuBar(), tr("Open 3D Section Viewer")),
                                           menuCommandEnabled(menuBar(), tr("Drilling...")),
                                           menuCommandEnabled(menuBar(), tr("Grid Sample..."))),
                            &dialog);
    note->setObjectName(QStringLiteral("ProjectDemNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(browse, &QPushButton::clicked, &dialog, [this, &dialog, edit] { handleBrowseTerrainRaster(&dialog, edit); });
    if (runProjectDialog(dialog) != QDialog::Accepted)
        return;

    const QString path = edit->text().trimmed();
    if (!path.isEmpty() && !QFileInfo(path).isFile())
        QMessageBox::warning(this, tr("Project DEM"), tr("The terrain raster does not exist:\n%1").arg(path));
    const QString previous = store().demPath();
    store().setDemPath(path);
    if (path != previous) {
        store().save();
        if (io().projectStatus() != QSettings::NoError)
            QMessageBox::warning(this, tr("Project DEM"), tr("Unable to save project settings."));
        else
            appendProjectHistory(QStringLiteral("DEM"), QStringLiteral("Terrain raster=%1").arg(path));
    }
    sendSectionViewer3DColours(std::nullopt);
}

void MainWindow::showProjectDetails()
{
    const core::ProjectDataset& dataset = m_dataModel->dataset();
    const std::optional<core::archive::Manifest>& manifest = m_dataModel->manifest();
    const bool manifestLines = manifest && !manifest->lines.empty();
    if (dataset.lines.isEmpty() && dataset.cdiFiles.isEmpty() && !manifest) {
        QMessageBox::information(this, tr("Project Details"), tr("No dataset is currently loaded."));
        return;
    }
    if (dataset.lines.isEmpty() && !manifestLines) {
        QMessageBox::information(this, tr("Project Details"), tr("No line data is currently loaded."));
        return;
    }
    const mainwindow::ProjectDetails details(dataset, manifest ? &*manifest : nullptr, loadedProjectFolder());
    const int rows = details.rowCount();

    QProgressDialog progress(tr("Hydration scan: reading line headers..."), tr("Cancel"), 0, rows, this);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QList<mainwindow::ProjectDetailsRow> built;
    built.reserve(rows);
    int scanned = 0;
    for (int i = 0; i < rows; ++i) {
        if (progress.wasCanceled())
            return;
        progress.setValue(i);
        progress.setLabelText(tr("Hydration scan: reading line headers (%1/%2)...").arg(i + 1).arg(rows));
        QCoreApplication::processEvents();
        built.append(details.row(i));
        if (built.constLast().scannedContent) {
            progress.setLabelText(tr("Hydration full: reading loaded line content (%1 fallback rows)").arg(++scanned));
            QCoreApplication::processEvents();
        }
    }
    if (progress.wasCanceled())
        return;
    progress.setValue(rows);
    progress.close();

    QDialog dialog(this);
    dialog.setWindowTitle(tr("Project Details"));
    dialog.resize(1180, 700);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(details.headerText(), &dialog));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    auto* copy = new QPushButton(tr("Copy CSV"), &dialog);
    auto* exportCsv = new QPushButton(tr("Export CSV..."), &dialog);
    buttonRow->addWidget(copy);
    buttonRow->addWidget(exportCsv);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);

    const QStringList& headers = mainwindow::ProjectDetails::columnHeaders();
    auto* table = new QTableWidget(rows, int(headers.size()), &dialog);
    table->setObjectName(QStringLiteral("LineDetailsTable"));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Decimals and group separators of columns 1 to 15.
    constexpr std::array<std::pair<int, bool>, mainwindow::ProjectDetailsRow::kNumberColumns> kFormats{{
        {0, true}, {1, false}, {1, false}, {1, true}, {1, true}, {1, true}, {1, true}, {1, false},
        {1, false}, {1, false}, {1, true}, {0, true}, {0, false}, {0, false}, {0, false}}};
    for (int r = 0; r < rows; ++r) {
        const mainwindow::ProjectDetailsRow& row = built.at(r);
        table->setItem(r, 0, new SortableTableWidgetItem(row.label));
        for (int c = 0; c < mainwindow::ProjectDetailsRow::kNumberColumns; ++c)
            table->setItem(r, c + 1,
                           mainwindow::makeNumericTableItem(row.numbers[c], kFormats[c].first, kFormats[c].second));
        table->setItem(r, 16, new SortableTableWidgetItem(row.auxNames));
    }
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(16, QHeaderView::Stretch);
    table->setSortingEnabled(true);
    layout->addWidget(table, 1);

    auto* group = new QGroupBox(tr("Project-wide summary"), &dialog);
    auto* groupLayout = new QVBoxLayout(group);
    auto* summary = new QPlainTextEdit(details.summaryText(), group);
    summary->setObjectName(QStringLiteral("ProjectDetailsSummary"));
    summary->setReadOnly(true);
    summary->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    summary->setMinimumHeight(180);
    summary->setMaximumHeight(280);
    groupLayout->addWidget(summary);
    layout->addWidget(group);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(close);

    connect(copy, &QPushButton::clicked, &dialog, [this, table] { handleCopyProjectDetailsCsv(table); });
    connect(exportCsv, &QPushButton::clicked, this, &MainWindow::handleExportProjectDetailsCsv);
    runProjectDialog(dialog);
}
