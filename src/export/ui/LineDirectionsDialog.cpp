/*
 * Lets the user pick a survey file or the project's auxiliary fields, scans it for the azimuth of
 * each line and offers the results for approval. Control runs from readFields(), which fills the
 * field pickers, to preview(), which builds a request and scans, to showResults(), which fills the
 * table. Changes to the inputs pass through invalidatePreview(), so the Apply button is enabled
 * only while the results match the form. The manifest is only read here: after the dialog is
 * accepted, the caller collects the checked rows with selectedResults().
 */
#include "export/ui/LineDirectionsDialog.h"

#include "core/archive/Manifest.h"
#include "datareaders/DelimitedText.h"
#include "import/SourceColumns.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace ui {

namespace {

// Row limit for delimiter detection, shared by readFields() and preview() so that both judge a
// file from the same sample.
constexpr int kSniffRows = 50;

// Holds the replacement file chooser in a function-local static, so one chooser serves every
// dialog in the process. While it is empty, browseForFile() opens the native dialog.
LineDirectionsDialog::OpenFileChooser& openFileChooser()
{
    static LineDirectionsDialog::OpenFileChooser chooser;
    return chooser;
}

// Decides by the name's ending alone, without touching the disk. Trimming matches sourceMapping(),
// so "Survey.GDB " with a trailing blank still counts as a database.
bool isGdbPath(const QString& path)
{
    return path.trimmed().endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive);
}

// Reads the stored field name and not the visible text, which may carry a "(column 3)" suffix. The
// result is empty for "(not selected)".
QString fieldOf(const QComboBox* picker)
{
    return picker->currentData().toString();
}

// The position of the chosen field in the field list, -1 for "(not selected)".
int fieldIndexOf(const QComboBox* picker)
{
    return picker->currentIndex() - 1;
}

// Rebuilds a picker from a new field list and keeps the earlier choice when a field of that name
// still exists. Entry 0 is the placeholder, so names.at(i) lands at entry i + 1, the offset
// fieldIndexOf() takes off again.
void refillPicker(QComboBox* picker, const QStringList& names)
{
    // Clearing and refilling would otherwise emit currentIndexChanged and run invalidatePreview()
    // for each picker.
    const QSignalBlocker block(picker);
    const QString remembered = picker->currentData().toString();
    picker->clear();
    picker->addItem(QStringLiteral("(not selected)"), QString());
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        // Repeated names would be indistinguishable in the list.
        const QString text = names.count(name) > 1 ? QStringLiteral("%1 (column %2)").arg(name).arg(i + 1) : name;
        picker->addItem(text, name);
    }
    // An empty remembered name means nothing was chosen, so no search is made. A name that has
    // gone gives -1 and falls back to the placeholder.
    const int keep = remembered.isEmpty() ? -1 : picker->findData(remembered);
    picker->setCurrentIndex(keep > 0 ? keep : 0);
}

// Preselects a field by its usual names, ignoring case. The order of the candidates outranks the
// order of the columns: with columns X and Easting, the easting picker takes Easting because it is
// tried first. Repeated names are not matched, since their visible text carries a column suffix.
void chooseAutomatically(QComboBox* picker, std::initializer_list<const char*> candidates)
{
    // A choice kept by refillPicker() or made by the user is left alone.
    if (picker->currentIndex() != 0)
        return;
    const QSignalBlocker block(picker);
    for (const char* candidate : candidates) {
        const QString wanted = QString::fromLatin1(candidate);
        for (int i = 1; i < picker->count(); ++i) {
            if (picker->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
                picker->setCurrentIndex(i);
                return;
            }
        }
    }
}

}  // namespace

LineDirectionsDialog::LineDirectionsDialog(const core::archive::Manifest& manifest, const QString& projectFolder,
                                           datareaders::DatasetReaderFactory factory, QWidget* parent)
    : QDialog(parent), m_manifest(manifest), m_projectFolder(projectFolder), m_factory(std::move(factory))
{
    setWindowTitle(QStringLiteral("Line Directions"));
    resize(860, 740);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("Set acquisition azimuths (degrees clockwise from grid north). Station "
                                            "order, station values and station axes are not changed."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    layout->addLayout(form);
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("LineDirectionsSource"));
    // projectSource() tests for index 1, so the order of these entries matters.
    m_source->addItems({QStringLiteral("Secondary file"), QStringLiteral("Existing project auxiliary field")});
    form->addRow(QStringLiteral("Source"), m_source);
    m_dataPath = addPathRow(form, QStringLiteral("Data file"), PathRow::Data);
    m_dataPath->setObjectName(QStringLiteral("LineDirectionsPath"));
    m_definitionPath = addPathRow(form, QStringLiteral("Definition (optional)"), PathRow::Definition);

    m_delimiter = new QComboBox(this);
    m_delimiter->addItem(QStringLiteral("Auto"), QString());
    m_delimiter->addItem(QStringLiteral("Comma"), QStringLiteral(","));
    m_delimiter->addItem(QStringLiteral("Tab"), QStringLiteral("\t"));
    m_delimiter->addItem(QStringLiteral("Whitespace"), QStringLiteral(" "));
    m_delimiter->addItem(QStringLiteral("Semicolon"), QStringLiteral(";"));
    form->addRow(QStringLiteral("Delimiter"), m_delimiter);
    m_header = new QCheckBox(QStringLiteral("First non-empty row contains field names"), this);
    m_header->setChecked(true);
    form->addRow(QStringLiteral("Header"), m_header);

    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("LineDirectionsMethod"));
    // The order is fixed: method() returns the index, the code compares it with 0 and 2, and
    // preview() casts it to qirdata::LineDirectionMethod.
    m_method->addItems({QStringLiteral("First / last valid coordinates in file order"),
                        QStringLiteral("Coordinates ordered by timestamp / auxiliary value"),
                        QStringLiteral("Azimuth / heading field (circular mean)")});
    form->addRow(QStringLiteral("Method"), m_method);
    m_lineField = addFieldPickerRow(form, QStringLiteral("Line ID"));
    m_eastingField = addFieldPickerRow(form, QStringLiteral("Easting"));
    m_northingField = addFieldPickerRow(form, QStringLiteral("Northing"));
    // One picker serves two methods: it supplies the ordering value for method 1 and the azimuth
    // for method 2. Method 0 ignores it.
    m_valueField = addFieldPickerRow(form, QStringLiteral("Timestamp / order / azimuth"));
    m_requireField = addFieldPickerRow(form, QStringLiteral("Require data in field (optional)"));
    m_numericMatching = new QCheckBox(QStringLiteral("Match numeric line IDs (same rules as Import)"), this);
    form->addRow(QStringLiteral("Line matching"), m_numericMatching);
    m_nullValue = new QLineEdit(this);
    m_nullValue->setPlaceholderText(QStringLiteral("Optional numeric null, e.g. -99999"));
    form->addRow(QStringLiteral("Null value"), m_nullValue);
    m_gdbInterval = new QSpinBox(this);
    m_gdbInterval->setRange(1, 100000);
    m_gdbInterval->setValue(100);
    m_gdbInterval->setToolTip(QStringLiteral("GDB order/heading sampling only. File-order mode searches exact valid "
                                             "endpoints. Text and project fields stream all records."));
    form->addRow(QStringLiteral("GDB sample interval"), m_gdbInterval);

    auto* buttons = new QHBoxLayout;
    auto* readButton = new QPushButton(QStringLiteral("Read Fields"), this);
    readButton->setObjectName(QStringLiteral("LineDirectionsReadFields"));
    auto* previewButton = new QPushButton(QStringLiteral("Preview Directions"), this);
    previewButton->setObjectName(QStringLiteral("LineDirectionsPreview"));
    buttons->addWidget(readButton);
    buttons->addWidget(previewButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(QStringLiteral("LineDirectionsTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Apply"), QStringLiteral("Line ID"),
                                        QStringLiteral("Current azimuth"), QStringLiteral("New azimuth"),
                                        QStringLiteral("Scan result")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_apply = box->button(QDialogButtonBox::Ok);
    m_apply->setText(QStringLiteral("Apply Directions"));
    m_apply->setObjectName(QStringLiteral("LineDirectionsApply"));
    // Stays disabled until showResults() finds at least one usable azimuth.
    m_apply->setEnabled(false);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // The signals are connected after the combo boxes are filled, so building the form does not
    // set off a read or an invalidation.
    connect(readButton, &QPushButton::clicked, this, &LineDirectionsDialog::readFields);
    connect(m_delimiter, &QComboBox::currentIndexChanged, this, &LineDirectionsDialog::readFields);
    connect(m_header, &QCheckBox::toggled, this, &LineDirectionsDialog::readFields);
    // Fields are read again only when editing ends, while the textChanged connections below drop
    // the preview at each keystroke. That avoids opening half-typed paths.
    connect(m_dataPath, &QLineEdit::editingFinished, this, &LineDirectionsDialog::readFields);
    connect(m_definitionPath, &QLineEdit::editingFinished, this, &LineDirectionsDialog::readFields);
    connect(previewButton, &QPushButton::clicked, this, &LineDirectionsDialog::preview);
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] {
        updateControlStates();
        readFields();
    });
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] {
        updateControlStates();
        invalidatePreview();
    });
    for (QComboBox* picker : {m_lineField, m_eastingField, m_northingField, m_valueField, m_requireField})
        connect(picker, &QComboBox::currentIndexChanged, this, &LineDirectionsDialog::invalidatePreview);
    connect(m_dataPath, &QLineEdit::textChanged, this, &LineDirectionsDialog::invalidatePreview);
    connect(m_definitionPath, &QLineEdit::textChanged, this, &LineDirectionsDialog::invalidatePreview);
    connect(m_numericMatching, &QCheckBox::toggled, this, &LineDirectionsDialog::invalidatePreview);
    connect(m_nullValue, &QLineEdit::textChanged, this, &LineDirectionsDialog::invalidatePreview);
    connect(m_gdbInterval, &QSpinBox::valueChanged, this, &LineDirectionsDialog::invalidatePreview);

    // No signal has fired yet, so the initial enabled states have to be set by hand.
    updateControlStates();
}

// Returns the edit for the caller to store, but stores the browse button itself in the member that
// belongs to the row, because updateControlStates() needs both.
QLineEdit* LineDirectionsDialog::addPathRow(QFormLayout* form, const QString& label, PathRow row)
{
    auto* line = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    line->addWidget(edit, 1);
    line->addWidget(browse);
    form->addRow(label, line);
    connect(browse, &QPushButton::clicked, this, [this, row] { browseForFile(row); });
    (row == PathRow::Data ? m_dataBrowse : m_definitionBrowse) = browse;
    return edit;
}

// Starts with just the placeholder at index 0. The rest of the dialog relies on that position:
// index 0 means no field, and real fields begin at 1.
QComboBox* LineDirectionsDialog::addFieldPickerRow(QFormLayout* form, const QString& label)
{
    auto* picker = new QComboBox(this);
    picker->addItem(QStringLiteral("(not selected)"), QString());
    form->addRow(label, picker);
    return picker;
}

bool LineDirectionsDialog::projectSource() const
{
    return m_source->currentIndex() == 1;
}

// Looks only at the path text, which stays in place when the project source is chosen, so callers
// also check projectSource().
bool LineDirectionsDialog::gdbSource() const
{
    return isGdbPath(m_dataPath->text());
}

int LineDirectionsDialog::method() const
{
    return m_method->currentIndex();
}

// Enables the inputs that apply to the current source and method. For a .gdb file with method 1,
// for example, the coordinates, the value field and the sample interval are enabled, while the
// line picker, delimiter and header are not. Disabled inputs keep their contents.
void LineDirectionsDialog::updateControlStates()
{
    const bool project = projectSource();
    const bool gdb = gdbSource();
    m_dataPath->setEnabled(!project);
    m_dataBrowse->setEnabled(!project);
    m_definitionPath->setEnabled(!project && !gdb);
    m_definitionBrowse->setEnabled(!project && !gdb);
    // Delimiter and header matter only for plain text; a definition file takes over the
    // description of the columns.
    const bool text = !project && !gdb && m_definitionPath->text().trimmed().isEmpty();
    m_delimiter->setEnabled(text);
    m_header->setEnabled(text);
    m_lineField->setEnabled(!project && !gdb);
    m_eastingField->setEnabled(!project && method() != 2);
    m_northingField->setEnabled(!project && method() != 2);
    m_valueField->setEnabled(method() != 0);
    m_gdbInterval->setEnabled(!project && gdb && method() != 0);
}

// Turns the path and text format inputs into a mapping, used both to list the fields and to scan.
// A non-empty definition path selects GDF2.
core::archive::ImportMapping LineDirectionsDialog::sourceMapping() const
{
    core::archive::ImportMapping mapping;
    mapping.sourcePath = m_dataPath->text().trimmed();
    mapping.defnPath = m_definitionPath->text().trimmed();
    mapping.useGdf2 = !mapping.defnPath.isEmpty();
    mapping.textHasHeader = m_header->isChecked();
    const QString delimiter = m_delimiter->currentData().toString();
    // A null QChar stands for "Auto" and is replaced by the detected delimiter before the file is
    // read. The emptiness test also keeps front() from being called on an empty string.
    mapping.textDelimiter = delimiter.isEmpty() ? QChar() : delimiter.front();
    return mapping;
}

// Affects every dialog in the process, including ones already open. An empty chooser brings the
// native dialog back.
void LineDirectionsDialog::setOpenFileChooser(OpenFileChooser chooser)
{
    openFileChooser() = std::move(chooser);
}

void LineDirectionsDialog::browseForFile(PathRow row)
{
    const bool definition = row == PathRow::Definition;
    QLineEdit* edit = definition ? m_definitionPath : m_dataPath;
    const QString start = edit->text().isEmpty() ? m_projectFolder : edit->text();
    const QString caption =
        definition ? QStringLiteral("Select GDF2 Definition") : QStringLiteral("Select Line Direction Source");
    const QString filter = definition ? QStringLiteral("GDF2 definition (*.dfn);;All files (*)")
                                      : QStringLiteral("Survey data (*.csv *.txt *.xyz *.dat *.gdb);;All files (*)");
    const QString chosen = openFileChooser() ? openFileChooser()(this, caption, start, filter)
                                             : filedialogs::getOpenFileNameNative(this, caption, start, filter);
    // An empty path means the user cancelled, so the form stays as it was.
    if (chosen.isEmpty())
        return;
    edit->setText(chosen);
    if (!definition) {
        const QFileInfo info(chosen);
        // Looks for a definition beside the data file. Only the last suffix is replaced, so
        // "area.v2.dat" leads to "area.v2.dfn". Without such a file the definition path is
        // cleared, so the one for the previous data file is not applied to the new one.
        const QString companion = info.dir().filePath(info.completeBaseName() + QStringLiteral(".dfn"));
        m_definitionPath->setText(QFileInfo::exists(companion) ? companion : QString());
    }
    // setText() does not emit editingFinished, so the fields have to be read explicitly.
    readFields();
}

// Collects the field names of the current source and refills all five pickers. When the path is
// empty or the file cannot be read it returns early, and the pickers keep their previous lists.
void LineDirectionsDialog::readFields()
{
    // Must come first, because it also overwrites the status text and would wipe out an error or
    // field count set below.
    invalidatePreview();
    updateControlStates();

    QStringList names;
    if (projectSource()) {
        // Builds the union over all lines in first-seen order, so a field present on a single line
        // is still offered.
        for (const core::archive::ManifestLine& line : m_manifest.lines) {
            for (const std::string& field : line.auxiliaryFieldNames) {
                const QString name = QString::fromStdString(field);
                if (!names.contains(name))
                    names.append(name);
            }
        }
    } else {
        core::archive::ImportMapping mapping = sourceMapping();
        if (mapping.sourcePath.isEmpty())
            return;
        const bool gdb = isGdbPath(mapping.sourcePath);
        QString error;
        // Plain text needs a real delimiter before its columns can be checked. An explicit choice
        // is passed on to the sniffer, and whatever it reports goes into the mapping.
        if (!gdb && !mapping.useGdf2) {
            qirdata::DelimitedTextOptions options;
            options.maxPreviewRows = kSniffRows;
            options.hasHeader = mapping.textHasHeader;
            if (!mapping.textDelimiter.isNull())
                options.delimiter = mapping.textDelimiter;
            qirdata::DelimitedTextSample sample;
            if (!qirdata::sniffDelimitedText(mapping.sourcePath, options, &sample, &error)) {
                m_status->setText(error);
                return;
            }
            mapping.textDelimiter = sample.delimiter;
        }
        // The Geosoft runtime is reached only through the reader seam; no environment is set.
        const std::unique_ptr<datareaders::DatasetReader> reader =
            gdb ? datareaders::makeDatasetReader(m_factory) : nullptr;
        // The unique_ptr keeps ownership of the reader; the call only borrows it, and gets null
        // for anything but a database.
        const std::optional<qirdata::SourceColumns> columns =
            qirdata::validateSourceColumns(mapping, &error, reader.get());
        if (!columns) {
            m_status->setText(error);
            return;
        }
        // Header labels are used only when there is exactly one per column. Otherwise a picker
        // position would no longer point at the right column, so the plain column names are taken.
        names = columns->headerLabels.size() == columns->columnNames.size() ? columns->headerLabels
                                                                            : columns->columnNames;
    }

    for (QComboBox* picker : {m_lineField, m_eastingField, m_northingField, m_valueField, m_requireField})
        refillPicker(picker, names);
    chooseAutomatically(m_lineField, {"Line", "LineID", "Line_ID", "LineCode", "LineNumber"});
    chooseAutomatically(m_eastingField, {"Easting", "East", "X", "E"});
    chooseAutomatically(m_northingField, {"Northing", "North", "Y", "N"});
    chooseAutomatically(m_valueField, {"Azimuth", "Heading", "Timestamp", "Time", "Fiducial"});
    m_status->setText(QStringLiteral("%1 fields available. Choose mappings, then preview.").arg(names.size()));
}

// Throws away the scan results together with the table that shows them, since row numbers link the
// two. It also replaces the status text, so callers with a message of their own set it afterwards.
void LineDirectionsDialog::invalidatePreview()
{
    m_results.clear();
    m_table->setRowCount(0);
    m_apply->setEnabled(false);
    m_status->setText(QStringLiteral("Preview directions before applying changes."));
}

void LineDirectionsDialog::preview()
{
    // Runs before any check, so each early return below leaves an empty table and a disabled Apply
    // button.
    invalidatePreview();

    const bool project = projectSource();
    const bool gdb = !project && gdbSource();
    const int chosenMethod = method();
    qirdata::LineDirectionRequest request;
    // Assigns only the ImportMapping part of the request; the direction settings are filled in
    // afterwards.
    static_cast<core::archive::ImportMapping&>(request) = sourceMapping();
    request.useProjectFields = project;
    request.numericLineMatching = m_numericMatching->isChecked();
    request.method = static_cast<qirdata::LineDirectionMethod>(chosenMethod);
    // Positions only mean something against a file's own columns; databases and project
    // fields are looked up by name.
    const bool byColumn = !project && !gdb;
    // A picker at entry 3 gives column 2 for a text or GDF2 file and -1 for a database or project
    // field.
    const auto column = [byColumn](const QComboBox* picker) { return byColumn ? fieldIndexOf(picker) : -1; };
    request.lineColumn = column(m_lineField);
    // Pickers that the method does not use may still hold a choice, so their values are kept out
    // of the request.
    if (chosenMethod != 2) {
        request.eastingColumn = column(m_eastingField);
        request.northingColumn = column(m_northingField);
        request.eastingField = fieldOf(m_eastingField);
        request.northingField = fieldOf(m_northingField);
    }
    if (chosenMethod != 0) {
        request.valueColumn = column(m_valueField);
        request.valueField = fieldOf(m_valueField);
    }
    request.requireColumn = column(m_requireField);
    request.requireField = fieldOf(m_requireField);
    request.gdbSampleInterval = m_gdbInterval->value();

    const QString nullText = m_nullValue->text().trimmed();
    if (!nullText.isEmpty()) {
        bool ok = false;
        // The C locale reads a decimal point whatever the user's regional settings. The finite
        // test is needed as well, because "inf" parses successfully.
        const double value = QLocale::c().toDouble(nullText, &ok);
        if (!ok || !std::isfinite(value)) {
            QMessageBox::warning(this, windowTitle(), QStringLiteral("Enter a finite numeric null value."));
            return;
        }
        request.nullValue = value;
    }

    // The line field is required only for text and GDF2 files, coordinates for file or database
    // sources except with method 2, and the value field for every method but 0. The "require data"
    // field stays optional.
    const bool missingLine = !project && !gdb && m_lineField->currentIndex() <= 0;
    const bool missingPosition =
        !project && chosenMethod != 2 && (m_eastingField->currentIndex() <= 0 || m_northingField->currentIndex() <= 0);
    const bool missingValue = chosenMethod != 0 && m_valueField->currentIndex() <= 0;
    if (missingLine || missingPosition || missingValue) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Select the required line, coordinate and value fields."));
        return;
    }

    // Settles the "Auto" delimiter on the current file contents, because readFields() keeps its
    // detected delimiter in a local mapping.
    if (!project && !gdb && !request.useGdf2 && request.textDelimiter.isNull()) {
        qirdata::DelimitedTextOptions options;
        options.maxPreviewRows = kSniffRows;
        options.hasHeader = request.textHasHeader;
        qirdata::DelimitedTextSample sample;
        QString error;
        if (!qirdata::sniffDelimitedText(request.sourcePath, options, &sample, &error)) {
            m_status->setText(error);
            return;
        }
        request.textDelimiter = sample.delimiter;
    }

    // A range of 0 to 0 shows a busy indicator until the first progress call supplies a total.
    QProgressDialog progress(QStringLiteral("Scanning line directions..."), QStringLiteral("Cancel"), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();
    // Both callbacks hold a reference to the local progress dialog, so they must not be called
    // after this function returns.
    request.cancelRequested = [&progress] { return progress.wasCanceled(); };
    request.progress = [&progress](qint32 current, qint32 total) {
        progress.setMaximum(total);
        progress.setValue(current);
        // The scan runs on this thread, so events must be processed here for a click on Cancel to
        // be noticed. The window-modal progress dialog meanwhile blocks input to the form.
        QCoreApplication::processEvents();
    };
    QString error;
    m_results = qirdata::scanLineDirections(request, m_manifest, m_projectFolder, &error, m_factory);
    progress.close();

    // An error outweighs any results returned with it: they are dropped and the table stays empty.
    if (!error.isEmpty()) {
        m_results.clear();
        m_status->setText(error);
        return;
    }
    showResults();
}

// Gives each result the table row of the same index. selectedResults() depends on that match, so
// sorting or removing rows would pair check boxes with the wrong lines.
void LineDirectionsDialog::showResults()
{
    m_table->setRowCount(int(m_results.size()));
    int ready = 0;
    for (int row = 0; row < m_results.size(); ++row) {
        const qirdata::LineDirectionResult& result = m_results.at(row);
        // A non-finite azimuth marks a line without a usable direction. Its row still appears with
        // the scan status, but its check box is disabled and unchecked.
        const bool found = std::isfinite(result.azimuthDegrees);
        ready += found ? 1 : 0;
        auto* apply = new QTableWidgetItem;
        apply->setFlags(found ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        apply->setCheckState(found ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(row, 0, apply);
        m_table->setItem(row, 1, new QTableWidgetItem(result.lineId));
        const core::archive::ManifestLine* line = core::archive::findLine(m_manifest, result.lineId.toStdString());
        // The pointer is tested first because the line may not be in the manifest. A missing line
        // and a non-finite stored azimuth both show as "Unknown".
        const bool known = line && std::isfinite(line->azimuthDegrees);
        m_table->setItem(row, 2, new QTableWidgetItem(known ? QString::number(line->azimuthDegrees, 'f', 2)
                                                            : QStringLiteral("Unknown")));
        // Only the display is rounded: 45.678 appears as 45.68, while m_results keeps the full
        // value.
        m_table->setItem(row, 3, new QTableWidgetItem(found ? QString::number(result.azimuthDegrees, 'f', 2)
                                                            : QStringLiteral("-")));
        m_table->setItem(row, 4, new QTableWidgetItem(QStringLiteral("%1 (%2 valid records)")
                                                          .arg(result.status)
                                                          .arg(result.validSamples)));
    }
    // With 12 results of which 10 have a finite azimuth, the message reads "10 ready; 2 skipped".
    const int skipped = int(m_results.size()) - ready;
    m_status->setText(
        QStringLiteral("%1 ready; %2 skipped. Uncheck any lines to leave unchanged.").arg(ready).arg(skipped));
    // Depends on usable results, not on check marks, and is not updated when rows are unchecked.
    m_apply->setEnabled(ready > 0);
}

// Returns the checked results in scan order, with unrounded azimuths. The list can be empty even
// after Apply if the user unchecked every row.
QList<qirdata::LineDirectionResult> LineDirectionsDialog::selectedResults() const
{
    QList<qirdata::LineDirectionResult> selected;
    for (int row = 0; row < m_results.size() && row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* apply = m_table->item(row, 0);
        if (apply && apply->checkState() == Qt::Checked && std::isfinite(m_results.at(row).azimuthDegrees))
            selected.append(m_results.at(row));
    }
    return selected;
}

// Summarises the scan settings as one line of text. It reads the controls at the time of the call,
// so it describes the scan only while the form is unchanged. Unchosen line and coordinate pickers
// appear as "(not selected)", unchosen value and require fields as empty text.
QString LineDirectionsDialog::scanDescription() const
{
    const QString source = projectSource() ? QStringLiteral("Existing project auxiliary field") : m_dataPath->text();
    // All values go into a single arg() call, which substitutes them in one pass. With chained
    // calls, a path containing "%2" would be taken for a placeholder.
    return QStringLiteral("%1; method=%2; value=%3; require data=%4; numeric matching=%5; null=%6; GDB interval=%7; "
                          "line=%8; easting=%9; northing=%10; definition=%11")
        .arg(source, m_method->currentText(), fieldOf(m_valueField), fieldOf(m_requireField),
             m_numericMatching->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"), m_nullValue->text(),
             QString::number(m_gdbInterval->value()), m_lineField->currentText(), m_eastingField->currentText(),
             m_northingField->currentText(), m_definitionPath->text());
}

}  // namespace ui
