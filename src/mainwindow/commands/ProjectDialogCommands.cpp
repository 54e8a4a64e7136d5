/*
 * Runs two project dialogs: one edits the path of the terrain raster, the other shows a table of
 * line details with a summary. The raster path reaches the settings only after the dialog is
 * accepted, and the project history only after the settings were saved. The details are built row
 * by row under a cancellable progress dialog before their window is created. From that window the
 * table can be copied as CSV text or exported, and the export finds the table again by its object
 * name.
 */
#include "mainwindow/commands/ProjectDialogCommands.h"

#include "core/DataModel.h"
#include "mainwindow/ProjectDetails.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/panels/PanelTableStyle.h"
#include "mainwindow/panels/PanelTables.h"
#include "settings/AppSettings.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include "platform/SafeWrite.h"
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace mainwindow {

namespace {

// The first sentence and the one on section elevations are present in each case; the flags add the
// rest. With drilling alone the note has three sentences: the CRS rule, the collar elevations and
// the section remark. When both the viewer and drilling are on, one joint sentence replaces their
// separate ones.
QString projectDemNote(bool viewer3D, bool drilling, bool gridSample)
{
    QStringList sentences{
        ProjectDialogCommands::tr("The raster must already use the project CRS; no transformations are performed.")};
    if (viewer3D && drilling)
        sentences << ProjectDialogCommands::tr("The 3D Section Viewer drapes the map tiles and vector overlays on this DEM, and "
                                    "drilling can sample it for collar elevations.");
    else if (viewer3D)
        sentences << ProjectDialogCommands::tr("The 3D Section Viewer drapes the map tiles and vector overlays on this DEM.");
    else if (drilling)
        sentences << ProjectDialogCommands::tr("Drilling can sample it for collar elevations.");
    sentences << ProjectDialogCommands::tr("This does not change section elevations.");
    if (gridSample)
        sentences << ProjectDialogCommands::tr("To use DEM elevations for sections, use Processing > Grid Sample with target "
                                    "Core field (Elevation RL).");
    return sentences.join(QLatin1Char(' '));
}

}  // namespace

ProjectDialogCommands::ProjectDialogCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void ProjectDialogCommands::addDemEntry(QMenu* menu)
{
    m_registry.add(menu, tr("DEM..."), {}, Needs::Nothing, [this] { editProjectDem(); });
}

void ProjectDialogCommands::addDetailsEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Details..."), {}, Needs::Nothing, [this] { showProjectDetails(); });
}

void ProjectDialogCommands::editProjectDem()
{
    QDialog dialog(m_context.dialogParent());
    dialog.setWindowTitle(tr("Project DEM"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* row = new QWidget(&dialog);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(m_context.settings().projectGroup().demPath.trimmed(), row);
    edit->setObjectName(QStringLiteral("ProjectDemPathEdit"));
    edit->setMinimumWidth(360);
    auto* browse = new QPushButton(tr("Browse..."), row);
    rowLayout->addWidget(edit);
    rowLayout->addWidget(browse);
    form->addRow(tr("Terrain raster path"), row);
    layout->addLayout(form);
    // The entries are looked up by their menu text, so these strings have to stay equal to the
    // labels in the menu. The note then mentions only features whose entries are enabled at this
    // moment.
    auto* note = new QLabel(projectDemNote(m_context.menuEntryEnabled(tr("Open 3D Section Viewer")),
                                           m_context.menuEntryEnabled(tr("Drilling...")),
                                           m_context.menuEntryEnabled(tr("Grid Sample..."))),
                            &dialog);
    note->setObjectName(QStringLiteral("ProjectDemNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The dialog is the connection's context object and lives until this function returns, so the
    // captured references hold for as long as the button can be clicked.
    connect(browse, &QPushButton::clicked, &dialog, [this, &dialog, edit] { browseTerrainRaster(&dialog, edit); });
    if (m_context.runDialog(dialog) != QDialog::Accepted)
        return;

    const QString path = edit->text().trimmed();
    // The warning does not stop the change: a path that is not there at the moment is still
    // stored. An empty path skips the check and clears the setting.
    if (!path.isEmpty() && !QFileInfo(path).isFile())
        QMessageBox::warning(m_context.dialogParent(), tr("Project DEM"), tr("The terrain raster does not exist:\n%1").arg(path));
    settings::AppSettings& store = m_context.settings();
    // Read before the new path is set; afterwards the comparison below would find no difference.
    const QString previous = store.demPath();
    store.setDemPath(path);
    if (path != previous) {
        store.save();
        // A failed write shows up in the settings' status and not as a return value of save(). The
        // history gets its entry only when the write succeeded.
        if (store.io().projectStatus() != QSettings::NoError)
            QMessageBox::warning(m_context.dialogParent(), tr("Project DEM"), tr("Unable to save project settings."));
        else
            m_context.appendProjectHistory(QStringLiteral("DEM"), QStringLiteral("Terrain raster=%1").arg(path));
    }
    // Sent after every accepted dialog, even with an unchanged path, and only once the store holds
    // the new one.
    m_context.sendSectionViewer3DColours(std::nullopt);
}

void ProjectDialogCommands::showProjectDetails()
{
    const core::ProjectDataset& dataset = m_context.dataModel()->dataset();
    const std::optional<core::archive::Manifest>& manifest = m_context.dataModel()->manifest();
    const bool manifestLines = manifest && !manifest->lines.empty();
    // Two cases end here with different messages: nothing is loaded at all, or there are files or
    // a manifest but no lines. Lines listed in the manifest are enough to go on even if the
    // dataset has none in memory.
    if (dataset.lines.isEmpty() && dataset.cdiFiles.isEmpty() && !manifest) {
        QMessageBox::information(m_context.dialogParent(), tr("Project Details"), tr("No dataset is currently loaded."));
        return;
    }
    if (dataset.lines.isEmpty() && !manifestLines) {
        QMessageBox::information(m_context.dialogParent(), tr("Project Details"), tr("No line data is currently loaded."));
        return;
    }
    // The manifest is passed as a pointer, null when there is none, because it is optional.
    const ProjectDetails details(dataset, manifest ? &*manifest : nullptr, m_context.loadedProjectFolder());
    const int rows = details.rowCount();

    QProgressDialog progress(tr("Hydration scan: reading line headers..."), tr("Cancel"), 0, rows, m_context.dialogParent());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself on reaching its maximum;
    // here it is closed by hand after the last row.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QList<ProjectDetailsRow> built;
    built.reserve(rows);
    int scanned = 0;
    for (int i = 0; i < rows; ++i) {
        // Tested before each row, and once more after the loop for a cancel during the last one.
        // Cancelling shows no partial table.
        if (progress.wasCanceled())
            return;
        progress.setValue(i);
        progress.setLabelText(tr("Hydration scan: reading line headers (%1/%2)...").arg(i + 1).arg(rows));
        // The rows are built on this thread, so events have to be processed here for the label to
        // repaint and the Cancel button to respond.
        QCoreApplication::processEvents();
        built.append(details.row(i));
        // Such rows had their loaded content read instead of the headers alone; the counter tells
        // how many there were so far, so the third one shows 3.
        if (built.constLast().scannedContent) {
            progress.setLabelText(tr("Hydration full: reading loaded line content (%1 fallback rows)").arg(++scanned));
            QCoreApplication::processEvents();
        }
    }
    if (progress.wasCanceled())
        return;
    progress.setValue(rows);
    progress.close();

    QDialog dialog(m_context.dialogParent());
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

    const QStringList& headers = ProjectDetails::columnHeaders();
    auto* table = new QTableWidget(rows, int(headers.size()), &dialog);
    // exportLineSummaryCsv searches for this exact name; with another name it would find no table
    // and return without doing anything.
    table->setObjectName(QStringLiteral("LineDetailsTable"));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Decimals and group separators of columns 1 to 15.
    constexpr std::array<std::pair<int, bool>, ProjectDetailsRow::kNumberColumns> kFormats{{
        {0, true}, {1, false}, {1, false}, {1, true}, {1, true}, {1, true}, {1, true}, {1, false},
        {1, false}, {1, false}, {1, true}, {0, true}, {0, false}, {0, false}, {0, false}}};
    for (int r = 0; r < rows; ++r) {
        const ProjectDetailsRow& row = built.at(r);
        table->setItem(r, 0, new SortableTableWidgetItem(row.label));
        // Number c goes to table column c + 1, because column 0 holds the label. For c = 3 that is
        // column 4, with one decimal and group separators.
        for (int c = 0; c < ProjectDetailsRow::kNumberColumns; ++c)
            table->setItem(r, c + 1,
                           makeNumericTableItem(row.numbers[c], kFormats[c].first, kFormats[c].second));
        // Column 16 follows the label and the fifteen numbers. The index is fixed here and in the
        // stretch setting below, so a change to kNumberColumns has to be carried over to both.
        table->setItem(r, 16, new SortableTableWidgetItem(row.auxNames));
    }
    // The widths are fitted once to the filled table, then the last column takes up whatever room
    // is left.
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(16, QHeaderView::Stretch);
    // Switched on only after the table is filled. With sorting active, setItem could move a row at
    // once, and the following cells for row r would land in a different line.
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

    connect(copy, &QPushButton::clicked, &dialog, [this, table] { copyProjectDetailsCsv(table); });
    // No table is passed along here, unlike the copy button, which hands its table over directly.
    connect(exportCsv, &QPushButton::clicked, this, &ProjectDialogCommands::exportLineSummaryCsv);
    m_context.runDialog(dialog);
}
void ProjectDialogCommands::browseTerrainRaster(QDialog* dialog, QLineEdit* edit)
{
    // Without a line edit there is nowhere to put the choice, so no file dialog is opened.
    if (!edit)
        return;
    const QString chosen = QFileDialog::getOpenFileName(dialog, tr("Choose terrain raster"), edit->text(),
                                                        tr("Raster files (*.tif *.tiff *.grd *.img *.ers);;All files (*)"));
    // A cancelled file dialog returns an empty string, which leaves the typed path as it was. The
    // new text is still only a proposal until editProjectDem is accepted.
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void ProjectDialogCommands::copyProjectDetailsCsv(QTableWidget* table)
{
    // The headers as shown: only the exported file normalises them.
    QGuiApplication::clipboard()->setText(tableWidgetToCsv(table, false));
}

void ProjectDialogCommands::exportLineSummaryCsv()
{
    // The search goes down through the children of the dialog parent and so reaches the table
    // inside the details window. That window is destroyed when showProjectDetails returns, so this
    // works only while it is open.
    const auto* table = m_context.dialogParent()->findChild<QTableWidget*>(QStringLiteral("LineDetailsTable"));
    if (!table)
        return;
    // The proposed folder is the open project's, otherwise the startup project's, otherwise the
    // current directory. With /data/p open, the file dialog suggests /data/p/line_summary.csv.
    QString folder = m_context.projectFolder().trimmed();
    if (folder.isEmpty())
        folder = m_context.settings().startupProjectPath().trimmed();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    const QString path =
        QFileDialog::getSaveFileName(m_context.dialogParent(), tr("Export Line Summary CSV"), QDir(folder).filePath(QStringLiteral("line_summary.csv")),
                                     tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    // Written whole or not at all: an earlier file stays as it was when anything fails.
    platform::SafeFile file(path);
    const QByteArray bytes = tableWidgetToCsv(table, true).toUtf8();
    // The steps run from left to right and stop at the first failure, so the commit is tried only
    // when the file opened and all bytes were taken. The comparison uses the UTF-8 size, which
    // exceeds the number of characters when names hold accents.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written) {
        file.cancelWriting();
        QMessageBox::warning(m_context.dialogParent(), tr("Export Line Summary CSV"), tr("Could not write file:\n%1").arg(path), QMessageBox::Ok);
    }
}

}  // namespace mainwindow
