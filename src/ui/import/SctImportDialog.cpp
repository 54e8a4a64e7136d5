/*
 * Lets the user scan a folder tree for sections, pick some and convert them into a new project.
 * Scan and conversion each run on a pool thread through QtConcurrent, with a QFutureWatcher
 * delivering the result back to the GUI thread; setBusy() locks the inputs meanwhile. The table
 * itself holds the selection: column 0 carries the check box and the full path, and
 * selectedSctPaths() reads them back. Filtering hides rows without unchecking them. The dialog is
 * accepted once a conversion returns no error.
 */
#include "ui/import/SctImportDialog.h"

#include "datareaders/SctImport.h"
#include "datareaders/SctSection.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ui {

namespace {

QTableWidgetItem* sctTextCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

// A filter term as an unanchored pattern: * is any run of characters, path separators
// included, ? is one character, everything else is literal.
QString sctFilterPattern(const QString& term)
{
    // "line?.sct" becomes "line.\.sct", which finds "Line7.sct" when case is ignored but not
    // "line.sct", as ? needs a character of its own.
    QString pattern;
    for (const QChar c : term) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    return pattern;
}

}  // namespace

SctImportDialog::SctImportDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import SCT Sections to New Project"));
    resize(1050, 650);

    auto* outer = new QVBoxLayout(this);
    // All inputs live in this one widget and the button box outside it, so a scan can disable the
    // inputs together and leave Cancel usable.
    content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content, 1);

    auto* intro = new QLabel(QStringLiteral("Scan a folder tree, select sections, and create a self-contained Tessaron "
                                            "archive. Source SCT/GRD/STN files are not changed."),
                             content);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* sourceForm = new QFormLayout;
    sourceFolderEdit = new QLineEdit(content);
    sourceFolderEdit->setObjectName(QStringLiteral("sctSourceFolder"));
    auto* sourceBrowse = new QPushButton(QStringLiteral("Browse..."), content);
    scanButton = new QPushButton(QStringLiteral("Scan"), content);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(sourceFolderEdit, 1);
    sourceRow->addWidget(sourceBrowse);
    sourceRow->addWidget(scanButton);
    sourceForm->addRow(QStringLiteral("Source folder"), sourceRow);
    filterEdit = new QLineEdit(content);
    filterEdit->setObjectName(QStringLiteral("sctFilter"));
    filterEdit->setPlaceholderText(QStringLiteral("Filter path/title; space-separated terms, * and ? wildcards"));
    sourceForm->addRow(QStringLiteral("Filter"), filterEdit);
    layout->addLayout(sourceForm);

    sectionTable = new QTableWidget(0, 5, content);
    sectionTable->setObjectName(QStringLiteral("sctSections"));
    sectionTable->setHorizontalHeaderLabels(
        {QStringLiteral("SCT path"), QStringLiteral("Description"), QStringLiteral("Grid"), QStringLiteral("Baseline"),
         QStringLiteral("Status")});
    // This prevents text editing only; the check boxes still toggle, since they depend on the item
    // flags.
    sectionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long paths keep their file names in view; the tooltips hold the whole text.
    sectionTable->setWordWrap(false);
    sectionTable->setTextElideMode(Qt::ElideMiddle);
    sectionTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sectionTable->horizontalHeader()->setStretchLastSection(true);
    sectionTable->setColumnWidth(0, 310);
    sectionTable->setColumnWidth(1, 260);
    layout->addWidget(sectionTable, 1);

    auto* selectionRow = new QHBoxLayout;
    auto* selectFiltered = new QPushButton(QStringLiteral("Select filtered"), content);
    auto* clearFiltered = new QPushButton(QStringLiteral("Clear filtered"), content);
    statusLabel = new QLabel(content);
    statusLabel->setObjectName(QStringLiteral("sctStatus"));
    selectionRow->addWidget(selectFiltered);
    selectionRow->addWidget(clearFiltered);
    selectionRow->addWidget(statusLabel, 1);
    layout->addLayout(selectionRow);

    auto* destinationForm = new QFormLayout;
    destinationFolderEdit = new QLineEdit(content);
    destinationFolderEdit->setObjectName(QStringLiteral("sctDestinationFolder"));
    auto* destinationBrowse = new QPushButton(QStringLiteral("Browse..."), content);
    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(destinationFolderEdit, 1);
    destinationRow->addWidget(destinationBrowse);
    destinationForm->addRow(QStringLiteral("New/empty project folder"), destinationRow);
    crsSelector = new EpsgSelectorWidget(content);
    crsSelector->setPlaceholderText(QStringLiteral("Select the STN coordinate system (SCT does not specify a CRS)"));
    destinationForm->addRow(QStringLiteral("Coordinate system"), crsSelector);
    layout->addLayout(destinationForm);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // Connected below by its click to importSections(). The box's accepted signal stays
    // unconnected, so pressing the button does not close the dialog by itself.
    createProjectButton = buttons->addButton(QStringLiteral("Create Project"), QDialogButtonBox::AcceptRole);
    createProjectButton->setObjectName(QStringLiteral("sctCreateProject"));
    outer->addWidget(buttons);

    connect(sourceBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Scan for SCT Sections"),
                                                                 sourceFolderEdit->text(), QFileDialog::ShowDirsOnly);
        // An empty result means the folder picker was cancelled; the old path stays and no scan
        // starts.
        if (folder.isEmpty())
            return;
        sourceFolderEdit->setText(folder);
        scan();
    });
    connect(scanButton, &QPushButton::clicked, this, &SctImportDialog::scan);
    connect(filterEdit, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    // Covers both a user's click on a check box and the changes made by setFilteredChecks(), so
    // neither has to refresh the count itself.
    connect(sectionTable, &QTableWidget::itemChanged, this, [this] { updateSelectionStatus(); });
    connect(selectFiltered, &QPushButton::clicked, this, [this] { setFilteredChecks(true); });
    connect(clearFiltered, &QPushButton::clicked, this, [this] { setFilteredChecks(false); });
    connect(destinationBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("New Empty Project Folder"),
                                                                 destinationFolderEdit->text(),
                                                                 QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            destinationFolderEdit->setText(folder);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &SctImportDialog::reject);
    connect(createProjectButton, &QPushButton::clicked, this, &SctImportDialog::importSections);

    // Sets the initial zero counts and disables Create Project while nothing is selected.
    updateSelectionStatus();
}

// The scan may still be running on its pool thread. It shares ownership of the flag and holds no
// pointer to the dialog, so it can see the request after the dialog is gone.
SctImportDialog::~SctImportDialog()
{
    if (scanCancel)
        scanCancel->store(true);
}

// Three combinations are used: (true, true) for a scan, (true, false) for a conversion and (false,
// false) when idle. The busy flag must change before updateSelectionStatus(), which reads it.
void SctImportDialog::setBusy(bool running, bool cancellable)
{
    busy = running;
    // A scan keeps Cancel (and Escape, close) live so it can be stopped; a conversion locks all.
    content->setEnabled(!running);
    setEnabled(!running || cancellable);
    updateSelectionStatus();
}

void SctImportDialog::scan()
{
    if (busy)
        return;
    const QString root = sourceFolderEdit->text().trimmed();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Choose an existing source folder."), QMessageBox::Ok);
        return;
    }
    // Each scan gets a new flag, so a cancelled scan cannot stop the next one. A non-null member
    // also tells reject() that a scan is running.
    scanCancel = std::make_shared<std::atomic_bool>(false);
    setBusy(true, true);
    statusLabel->setText(QStringLiteral("Scanning folder tree..."));

    auto* watcher = new QFutureWatcher<QList<qirdata::SctSection>>(this);
    // The handler and the worker keep this copy, because the member is reset before the handler
    // checks whether the scan was cancelled.
    const std::shared_ptr<std::atomic_bool> cancel = scanCancel;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, root, cancel] {
        const QList<qirdata::SctSection> sections = watcher->result();
        watcher->deleteLater();
        // From here on reject() closes the dialog again instead of cancelling a scan.
        scanCancel.reset();
        // A cancelled scan drops whatever it found and leaves the rows of the previous scan in
        // place. The message is set after setBusy(), which would otherwise overwrite it with the
        // counts.
        if (cancel->load()) {
            setBusy(false, false);
            statusLabel->setText(QStringLiteral("Scan cancelled."));
            return;
        }
        const QDir base(root);
        // Each setItem() would otherwise emit itemChanged and recount the whole table while it is
        // only partly filled.
        sectionTable->blockSignals(true);
        sectionTable->setRowCount(int(sections.size()));
        for (int row = 0; row < sections.size(); ++row) {
            const qirdata::SctSection& section = sections[row];
            auto* first = new QTableWidgetItem(base.relativeFilePath(section.sctPath));
            // The cell shows the path relative to the scanned folder; the full path is kept here
            // for the conversion.
            first->setData(Qt::UserRole, section.sctPath);
            if (section.error.isEmpty()) {
                // New items replace the old ones, so a rescan starts with nothing selected.
                first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
                first->setCheckState(Qt::Unchecked);
            } else {
                // Table items are checkable by default, so the flag is removed to keep a section
                // with an error from being selected.
                first->setFlags(first->flags() & ~Qt::ItemIsUserCheckable);
            }
            sectionTable->setItem(row, 0, first);
            sectionTable->setItem(row, 1, sctTextCell(section.description));
            sectionTable->setItem(row, 2, sctTextCell(section.grdPath));
            sectionTable->setItem(row, 3, sctTextCell(section.stnPath));
            sectionTable->setItem(row, 4,
                                  sctTextCell(section.error.isEmpty() ? QStringLiteral("Ready") : section.error));
        }
        sectionTable->blockSignals(false);
        setBusy(false, false);
        // Applies a filter typed before the scan to the new rows, resets hidden states left from
        // the old table and refreshes the counts.
        applyFilter();
    });
    // The worker captures copies of the folder and the flag pointer and uses no widgets. The
    // callback lets the scan ask whether it has been cancelled.
    watcher->setFuture(QtConcurrent::run([root, cancel] {
        return qirdata::scanSctSections(root, [cancel] { return cancel->load(std::memory_order_relaxed); });
    }));
}

// Takes the full paths of the checked rows, converts them in the background and closes the dialog
// on success.
void SctImportDialog::importSections()
{
    if (busy)
        return;
    if (destinationFolderEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Choose a new or empty project folder."),
                             QMessageBox::Ok);
        return;
    }
    // The widgets are read here on the GUI thread; the worker receives copies of the values.
    const QStringList paths = selectedSctPaths();
    const QString destination = destinationFolder();
    const QString crs = crsSelector->value();
    // A conversion cannot be cancelled, so the whole dialog is disabled until it ends.
    setBusy(true, false);
    statusLabel->setText(
        QStringLiteral("Converting %1 sections and writing project archive...").arg(paths.size()));

    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QString error = watcher->result();
        watcher->deleteLater();
        setBusy(false, false);
        // An empty string means success. With an error the dialog stays open and keeps its
        // selection, so the user can change the inputs and try again.
        if (error.isEmpty()) {
            accept();
            return;
        }
        QMessageBox::warning(this, windowTitle(), error, QMessageBox::Ok);
        updateSelectionStatus();
    });
    watcher->setFuture(QtConcurrent::run(
        [paths, destination, crs] { return qirdata::importSctSections(paths, destination, crs); }));
}

// Goes through the rows in table order and includes hidden ones, so a selection can be built up
// over several filters. Rows without a check box read as unchecked.
QStringList SctImportDialog::selectedSctPaths() const
{
    QStringList paths;
    for (int row = 0; row < sectionTable->rowCount(); ++row) {
        const QTableWidgetItem* item = sectionTable->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            paths.append(item->data(Qt::UserRole).toString());
    }
    return paths;
}

// A row stays visible when every term is found somewhere in its path and description, in any order
// and ignoring case. "north 2d" keeps "North/a.sct" described as "2D model"; with no terms all
// rows are shown.
void SctImportDialog::applyFilter()
{
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    QList<QRegularExpression> terms;
    for (const QString& term : filterEdit->text().split(kSpaces, Qt::SkipEmptyParts))
        terms.append(QRegularExpression(sctFilterPattern(term), QRegularExpression::CaseInsensitiveOption));
    for (int row = 0; row < sectionTable->rowCount(); ++row) {
        const QTableWidgetItem* path = sectionTable->item(row, 0);
        const QTableWidgetItem* description = sectionTable->item(row, 1);
        // Joined into one text, so a term may match either column.
        const QString text = (path ? path->text() : QString()) + QLatin1Char(' ') +
                             (description ? description->text() : QString());
        bool visible = true;
        for (const QRegularExpression& term : terms) {
            if (!term.match(text).hasMatch()) {
                visible = false;
                break;
            }
        }
        sectionTable->setRowHidden(row, !visible);
    }
    updateSelectionStatus();
}

// Recounts from the table each time, so no separate counters have to be kept in step with it.
void SctImportDialog::updateSelectionStatus()
{
    int visible = 0;
    const int rows = sectionTable->rowCount();
    for (int row = 0; row < rows; ++row)
        visible += sectionTable->isRowHidden(row) ? 0 : 1;
    const qsizetype selected = selectedSctPaths().size();
    // While work is running the label holds a progress message that must not be replaced; the
    // button below is updated regardless.
    if (!busy)
        statusLabel->setText(QStringLiteral("%1 found, %2 visible, %3 selected (including hidden selections)")
                                 .arg(rows)
                                 .arg(visible)
                                 .arg(selected));
    createProjectButton->setEnabled(!busy && selected > 0);
}

QString SctImportDialog::destinationFolder() const
{
    // A relative entry is resolved against the current working directory, so the worker gets an
    // absolute path.
    return QFileInfo(destinationFolderEdit->text().trimmed()).absoluteFilePath();
}

// Cancel, Escape and closing the window all arrive here, the last through QDialog's close
// handling, which keeps the window open if it is still visible afterwards.
void SctImportDialog::reject()
{
    if (scanCancel) {
        // The first Cancel during a scan just asks it to stop; the dialog stays open, and another
        // Cancel after the scan has ended closes it.
        scanCancel->store(true);
        return;
    }
    // Reached with busy set only during a conversion, which must finish before the dialog may
    // close.
    if (busy)
        return;
    QDialog::reject();
}

// Changes just the rows the filter shows; hidden rows keep their state, so clearing under a filter
// leaves other selections alone.
void SctImportDialog::setFilteredChecks(bool checked)
{
    for (int row = 0; row < sectionTable->rowCount(); ++row) {
        QTableWidgetItem* item = sectionTable->item(row, 0);
        if (!item || sectionTable->isRowHidden(row))
            continue;
        if (!(item->flags() & Qt::ItemIsUserCheckable))
            continue;  // an error row has no check box, and clearing would add one
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace ui
