/*
 * Lets the user pick a playbook folder, edit its JSON configuration through widgets and write it
 * back. m_folder and m_playbook hold the current playbook: selectPlaybook loads them, fillControls
 * copies m_playbook into the widgets, and collect copies the widgets back. Saving and rescanning
 * both go through collectAndRun, which collects first, then calls the library function, then
 * refills the widgets. Editing a template file ends in a rescan too, so the parameter table
 * follows the text on disk. Changed settings stay in m_playbook until save passes it to
 * savePlaybook.
 */
#include "processing/external/widgets/LibraryConfigDialog.h"

#include "core/Paths.h"
#include "processing/external/JobChecks.h"
#include "processing/external/widgets/PlaybookDialogHooks.h"
#include "processing/external/widgets/TemplateEditorDialog.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace ext = processing::external;

namespace {

// Column positions in the parameter table. The order must match the header labels set in the
// constructor, and the column count given there, 5, is FoundInColumn + 1, so a new column means
// changing all three together.
enum Column { NameColumn = 0, ModeColumn, FieldColumn, DefaultColumn, FoundInColumn };

// Uses the chooseFolder hook when one is set, otherwise Qt's directory dialog. Qt returns an empty
// string on cancel, and addLibrary treats an empty result as nothing chosen.
QString chooseFolder(QWidget* parent, const QString& caption)
{
    if (playbookDialogHooks().chooseFolder)
        return playbookDialogHooks().chooseFolder(parent, caption);
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

// Makes a cell that can be selected but not edited, because the flags leave out
// Qt::ItemIsEditable, which a new item has by default. The caller passes the item to setItem, and
// the table then owns it.
QTableWidgetItem* fixedItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Gives typed paths one separator in the stored JSON: output\inv.dat becomes output/inv.dat.
// QString::replace works in place, so it runs on a copy of the const argument.
QString forwardSlashes(const QString& text)
{
    return QString(text).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace

// Creates the widgets, then connects them, and fills the lists last. The order matters because
// fillPlaybooks can end in fillControls, which writes to the table, the file list and the form
// fields and would meet null pointers earlier. m_folder is still empty at this point, so no
// playbook is selected and the controls start blank.
LibraryConfigDialog::LibraryConfigDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LibraryConfigDialog"));
    setWindowTitle(QStringLiteral("Library Configuration"));
    resize(1000, 680);

    auto* row = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Libraries"), this));
    m_libraries = new QListWidget(this);
    m_libraries->setObjectName(QStringLiteral("LibrariesList"));
    m_libraries->setFixedWidth(300);
    left->addWidget(m_libraries, 1);
    auto* libraryButtons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add Library..."), this);
    add->setObjectName(QStringLiteral("LibraryAdd"));
    auto* remove = new QPushButton(QStringLiteral("Remove Library"), this);
    remove->setObjectName(QStringLiteral("LibraryRemove"));
    libraryButtons->addWidget(add);
    libraryButtons->addWidget(remove);
    libraryButtons->addStretch();
    left->addLayout(libraryButtons);
    left->addWidget(new QLabel(QStringLiteral("Playbooks"), this));
    m_playbooks = new QListWidget(this);
    m_playbooks->setObjectName(QStringLiteral("LibraryPlaybooksList"));
    m_playbooks->setFixedWidth(300);
    left->addWidget(m_playbooks, 2);
    row->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* intro = new QLabel(QStringLiteral("Parameters discovered in the playbook's template files. Choose each "
                                            "parameter's mapping type here; smart rules pre-fill obvious core fields. "
                                            "Projects refine fields and can override any mapping in the runner."),
                             this);
    intro->setWordWrap(true);
    right->addWidget(intro);
    m_parameters = new QTableWidget(0, 5, this);
    m_parameters->setObjectName(QStringLiteral("LibraryParamsTable"));
    m_parameters->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Mapping"),
                                             QStringLiteral("Field / reference"), QStringLiteral("Default"),
                                             QStringLiteral("Found in")});
    m_parameters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns 0 to 3 are as wide as their contents, and the last one takes the remaining width,
    // since a parameter found in many files gives a long text there.
    for (int column = 0; column < FoundInColumn; ++column)
        m_parameters->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_parameters->horizontalHeader()->setSectionResizeMode(FoundInColumn, QHeaderView::Stretch);
    right->addWidget(m_parameters, 2);

    auto* filesRow = new QHBoxLayout;
    m_files = new QListWidget(this);
    m_files->setObjectName(QStringLiteral("LibraryFilesList"));
    m_files->setFixedWidth(380);
    filesRow->addWidget(m_files);
    auto* fileButtons = new QVBoxLayout;
    // Buttons appear from top to bottom in the order of the calls below. The lambda holds
    // fileButtons by value, which is just a copy of the pointer, so all calls add to the same
    // layout.
    const auto button = [this, fileButtons](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        fileButtons->addWidget(b);
        return b;
    };
    QPushButton* edit = button(QStringLiteral("Edit File..."), QStringLiteral("LibraryEditFile"));
    QPushButton* open = button(QStringLiteral("Show in File Manager"), QStringLiteral("LibraryOpenFolder"));
    QPushButton* rescanButton = button(QStringLiteral("Rescan"), QStringLiteral("LibraryRescan"));
    QPushButton* smart = button(QStringLiteral("Apply Smart Rules"), QStringLiteral("LibrarySmartRules"));
    fileButtons->addStretch();
    filesRow->addLayout(fileButtons);
    filesRow->addStretch();
    right->addLayout(filesRow, 1);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_entry = new QComboBox(this);
    m_entry->setObjectName(QStringLiteral("LibraryEntryCombo"));
    m_recovery = new QComboBox(this);
    m_recovery->setObjectName(QStringLiteral("LibraryRecoveryCombo"));
    m_arguments = new QLineEdit(this);
    m_arguments->setObjectName(QStringLiteral("LibraryArguments"));
    m_arguments->setPlaceholderText(
        QStringLiteral("Optional, whitespace-separated; appended to the entry script or executable"));
    m_importJson = new QComboBox(this);
    m_importJson->setObjectName(QStringLiteral("LibraryImportJson"));
    m_importJson->setEditable(true);
    m_importJson->lineEdit()->setPlaceholderText(QStringLiteral("Optional import recipe JSON from the playbook"));
    m_resultData = new QLineEdit(this);
    m_resultData->setObjectName(QStringLiteral("LibraryResultData"));
    m_resultData->setPlaceholderText(QStringLiteral("e.g. output/GA-LEI/inv.output.dat"));
    m_resultData->setToolTip(QStringLiteral("Final combined Results DAT, relative to the Run Folder."));
    m_resultDefinition = new QLineEdit(this);
    m_resultDefinition->setObjectName(QStringLiteral("LibraryResultDefinition"));
    m_resultDefinition->setPlaceholderText(QStringLiteral("e.g. output/GA-LEI/inv.output.dfn"));
    // The order here is the order of the form rows. The array copies the pointers, so the widgets
    // have to be created above it.
    const std::pair<const char*, QWidget*> fields[] = {
        {"Entry script / executable", m_entry},
        {"Collation / recovery script (optional)", m_recovery},
        {"Arguments", m_arguments},
        {"Import recipe JSON", m_importJson},
        {"Result data (run-relative)", m_resultData},
        {"Definition (run-relative)", m_resultDefinition},
    };
    for (const auto& [label, field] : fields) {
        // The form keeps fields at their size hint instead of stretching them, so this minimum is
        // what keeps short fields readable and equally wide.
        field->setMinimumWidth(320);
        form->addRow(QString::fromLatin1(label), field);
    }
    right->addLayout(form);

    auto* saveRow = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("Save Playbook"), this);
    m_save->setObjectName(QStringLiteral("LibrarySavePlaybook"));
    saveRow->addWidget(m_save);
    saveRow->addStretch();
    right->addLayout(saveRow);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LibraryStatus"));
    m_status->setWordWrap(true);
    right->addWidget(m_status);
    row->addLayout(right, 1);

    connect(add, &QPushButton::clicked, this, &LibraryConfigDialog::addLibrary);
    connect(remove, &QPushButton::clicked, this, &LibraryConfigDialog::removeLibrary);
    connect(m_playbooks, &QListWidget::currentRowChanged, this, &LibraryConfigDialog::selectPlaybook);
    connect(m_save, &QPushButton::clicked, this, &LibraryConfigDialog::save);
    connect(rescanButton, &QPushButton::clicked, this, &LibraryConfigDialog::rescan);
    connect(smart, &QPushButton::clicked, this, &LibraryConfigDialog::smartRules);
    connect(edit, &QPushButton::clicked, this, &LibraryConfigDialog::editFile);
    connect(m_files, &QListWidget::itemDoubleClicked, this, &LibraryConfigDialog::editFile);
    connect(m_parameters, &QTableWidget::cellDoubleClicked, this, &LibraryConfigDialog::openOccurrence);
    connect(open, &QPushButton::clicked, this, &LibraryConfigDialog::showFolder);

    // Enter belongs to the editor it is typed in (a parameter's mapping, the arguments), never to
    // a button: no button here is the dialog's default.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // A QPushButton inside a QDialog starts as autoDefault, which would let Enter click it, so
        // both flags are cleared. The loop has to follow the creation of the buttons because
        // findChildren returns only those that already exist.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    installWheelInputGuard(this);
    fillLibraries();
    fillPlaybooks();
}

LibraryConfigDialog::~LibraryConfigDialog() = default;

void LibraryConfigDialog::showError(const QString& message)
{
    m_status->setText(QStringLiteral("ERROR: %1").arg(message));
    showPlaybookMessage(this, QMessageBox::Warning, QStringLiteral("Library Configuration"), message);
}

// Shows the libraries in the order configuredLibraries returns them. removeLibrary uses the row
// number as an index into that same list, so sorting or filtering here would make it remove the
// wrong entry.
void LibraryConfigDialog::fillLibraries()
{
    m_libraries->clear();
    m_libraries->addItems(ext::configuredLibraries());
}

// Rebuilds the playbook list and tries to keep the current playbook selected by looking for
// m_folder among the new entries. Row numbers can shift when libraries come or go, so the folder
// is what identifies a playbook, not its row. m_entries and the list rows stay parallel, which
// selectPlaybook depends on.
void LibraryConfigDialog::fillPlaybooks()
{
    QStringList messages;
    // Clearing and refilling the list can emit currentRowChanged. The flag makes selectPlaybook
    // ignore those signals, which would otherwise load playbooks while the list is half built.
    m_populating = true;
    m_entries = ext::listConfiguredPlaybooks(&messages);
    m_playbooks->clear();
    for (const ext::PlaybookEntry& entry : std::as_const(m_entries))
        m_playbooks->addItem(ext::playbookDisplayName(entry));
    m_populating = false;
    if (!messages.isEmpty())
        m_status->setText(messages.join(QLatin1Char('\n')));

    for (int row = 0; row < m_entries.size(); ++row) {
        if (!m_folder.isEmpty() && m_entries.at(row).folder == m_folder) {
            m_playbooks->setCurrentRow(row);
            selectPlaybook(row);  // reload even when the row did not change
            return;
        }
    }
    // Reached when no playbook was chosen or its folder is no longer listed, for example after its
    // library was removed. Folder and playbook are emptied together, and fillControls then blanks
    // the widgets, so nothing of the old playbook can be saved.
    m_folder.clear();
    m_playbook = QJsonObject();
    fillControls();
}

void LibraryConfigDialog::addLibrary()
{
    const QString chosen =
        chooseFolder(this, QStringLiteral("Choose a Library folder containing Playbook subfolders"));
    if (chosen.isEmpty())
        return;
    QStringList libraries = ext::configuredLibraries();
    for (const QString& library : std::as_const(libraries)) {
        // A folder that is already configured is left alone, so the same library does not appear
        // twice and its playbooks are not listed twice.
        if (core::samePath(library, chosen))
            return;
    }
    // Stored as an absolute, cleaned path with forward slashes, so /data/x/../books is kept as
    // /data/books.
    libraries.append(QDir::fromNativeSeparators(QDir::cleanPath(QFileInfo(chosen).absoluteFilePath())));
    ext::setConfiguredLibraries(libraries);
    fillLibraries();
    fillPlaybooks();
}

void LibraryConfigDialog::removeLibrary()
{
    const int row = m_libraries->currentRow();
    // An item view can have a current row that is not selected, so the selection is checked too.
    // Without that, the button could remove a library that is not highlighted.
    if (row < 0 || !m_libraries->currentItem() || !m_libraries->currentItem()->isSelected())
        return;
    QStringList libraries = ext::configuredLibraries();
    // The configuration is read afresh and may be shorter than the list on screen, so the row is
    // checked before removeAt.
    if (row >= libraries.size())
        return;
    libraries.removeAt(row);
    ext::setConfiguredLibraries(libraries);
    fillLibraries();
    fillPlaybooks();
}

// Loads the playbook in the given row and makes it the current one. The list passes -1 when it has
// no current row, which the range check rejects. Unsaved changes to the previous playbook are
// replaced by what is read here.
void LibraryConfigDialog::selectPlaybook(int row)
{
    if (m_populating || row < 0 || row >= m_entries.size())
        return;
    const QString folder = m_entries.at(row).folder;
    // Loading goes into a local object, and the members are set only after it succeeds. A failed
    // load therefore leaves m_folder and m_playbook as a matching pair.
    QJsonObject loaded;
    QString error;
    if (!ext::loadPlaybook(folder, &loaded, &error)) {
        showError(error);
        return;
    }
    m_folder = folder;
    m_playbook = loaded;
    fillControls();
    const QString configuration = QDir(folder).filePath(QLatin1String(ext::kPlaybookFileName));
    // Loading can succeed for a folder without a configuration file, so the file is looked up
    // separately to tell a stored playbook from a new one.
    m_status->setText(QFileInfo::exists(configuration)
                          ? QStringLiteral("Loaded %1").arg(configuration)
                          : QStringLiteral("New playbook: configuration is not saved yet."));
}

// Rebuilds the table, the file list and the form from m_playbook. It overwrites what is typed in
// the widgets, so callers that want to keep that text run collect first. Table row N is made from
// bindings[N]; commitField and collect write back by that index. Missing JSON keys read as empty
// strings or arrays, so an empty playbook gives blank controls.
void LibraryConfigDialog::fillControls()
{
    m_populating = true;
    m_parameters->setRowCount(0);
    const QJsonArray bindings = m_playbook.value(QLatin1String("bindings")).toArray();
    // Gathered before any row is built, so that the choices of the first row already include the
    // names of parameters further down.
    QStringList names;
    for (const QJsonValue& value : bindings)
        names << value.toObject().value(QLatin1String("name")).toString();

    for (const QJsonValue& value : bindings) {
        const QJsonObject binding = value.toObject();
        const int row = m_parameters->rowCount();
        m_parameters->insertRow(row);
        m_parameters->setItem(row, NameColumn, fixedItem(binding.value(QLatin1String("name")).toString()));
        auto* mode = new QComboBox(m_parameters);
        for (const auto& [label, key] : ext::bindingModes())
            mode->addItem(label, key);
        const int modeIndex = mode->findData(binding.value(QLatin1String("mode")).toString());
        // findData returns -1 for a missing or unknown mode, and the first mode is shown instead.
        mode->setCurrentIndex(modeIndex >= 0 ? modeIndex : 0);
        auto* field = new QComboBox(m_parameters);
        field->setEditable(true);
        m_parameters->setCellWidget(row, ModeColumn, mode);
        m_parameters->setCellWidget(row, FieldColumn, field);
        m_parameters->setItem(row, DefaultColumn, fixedItem(binding.value(QLatin1String("default")).toString()));
        QStringList occurrences;
        for (const QJsonValue& occurrence : binding.value(QLatin1String("occurrences")).toArray())
            occurrences << occurrence.toString();
        QTableWidgetItem* found = fixedItem(occurrences.join(QStringLiteral(", ")));
        found->setToolTip(occurrences.join(QLatin1Char('\n')) + QStringLiteral("\nDouble-click to edit the file at "
                                                                               "this parameter."));
        // Keeps the occurrences as a list beside the joined text, so openOccurrence need not split
        // a string whose file names may contain commas.
        found->setData(Qt::UserRole, occurrences);
        m_parameters->setItem(row, FoundInColumn, found);
        // The mode was set before its signal is connected below, so the choices for the first
        // display have to be filled by a direct call.
        updateFieldChoices(mode, field, names);
        field->setEditText(binding.value(QLatin1String("source")).toString());
        connect(mode, &QComboBox::currentIndexChanged, this,
                [this, mode, field, names] { updateFieldChoices(mode, field, names); });
        // Enter commits the cell: the mapping is taken and the table has the focus again.
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this, field] { commitField(field); });
    }

    m_files->clear();
    for (QComboBox* box : {m_entry, m_recovery, m_importJson}) {
        box->clear();
        // The blank first entry stands for no file. It also ensures that index 0 exists for the
        // fallback used further down.
        box->addItem(QString());
    }
    for (const QJsonValue& value : m_playbook.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString target = file.value(QLatin1String("target")).toString();
        auto* item = new QListWidgetItem(target, m_files);
        // The row shows the target, but the source is stored with it, because editFile opens the
        // file by its source and afterEdit finds the row again by it.
        item->setData(Qt::UserRole, file.value(QLatin1String("source")).toString());
        m_entry->addItem(target);
        m_recovery->addItem(target);
        if (target.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            m_importJson->addItem(target);
    }
    // findText gives -1 when the stored name is not among the files, and max turns that into 0,
    // the blank entry. With files a.bat and b.bat, a stored b.bat selects index 2 and a stored
    // c.bat selects index 0.
    m_entry->setCurrentIndex(std::max(0, m_entry->findText(m_playbook.value(QLatin1String("entry")).toString())));
    m_recovery->setCurrentIndex(
        std::max(0, m_recovery->findText(m_playbook.value(QLatin1String("recoveryEntry")).toString())));
    QStringList arguments;
    for (const QJsonValue& argument : m_playbook.value(QLatin1String("arguments")).toArray())
        arguments << argument.toString();
    m_arguments->setText(arguments.join(QLatin1Char(' ')));
    const QJsonObject output = m_playbook.value(QLatin1String("output")).toObject();
    // This box is editable, so a recipe path that is not among the listed files can still be
    // shown, unlike the two script boxes above.
    m_importJson->setEditText(output.value(QLatin1String("importJson")).toString());
    m_resultData->setText(output.value(QLatin1String("data")).toString());
    m_resultDefinition->setText(output.value(QLatin1String("definition")).toString());
    m_populating = false;
}

// Offers the references that suit the chosen mode: parameter names for modes starting with window,
// fixed tokens for column, and project tokens for projectValue. Other modes get an empty, disabled
// editor list. The typed text survives the change: with @line entered, switching from column to a
// disabled mode and back still shows @line, unless collect ran in between and the controls were
// refilled.
void LibraryConfigDialog::updateFieldChoices(QComboBox* mode, QComboBox* field, const QStringList& names)
{
    const QString key = mode->currentData().toString();
    // Read before clear, which also empties the edit text, and put back after the items are added,
    // since adding to an empty box selects its first item.
    const QString text = field->currentText();
    field->clear();
    const bool window = key.startsWith(QLatin1String("window"));
    if (window) {
        field->addItem(QString());
        field->addItems(names);
    } else if (key == QLatin1String("column")) {
        field->addItems({QString(), QStringLiteral("@line"), QStringLiteral("@station"), QStringLiteral("@easting"),
                         QStringLiteral("@northing"), QStringLiteral("@elevation"), QStringLiteral("@record")});
    } else if (key == QLatin1String("projectValue")) {
        field->addItem(QString());
        field->addItems(ext::projectValueTokens());
    }
    field->setEditText(text);
    field->setEnabled(window || key == QLatin1String("column") || key == QLatin1String("projectValue"));
}

// Finds the row by comparing editor pointers, then stores only the source; the mode waits for
// collect. It does not call fillControls, which would replace the very editor whose signal is
// being handled.
void LibraryConfigDialog::commitField(QComboBox* field)
{
    for (int row = 0; row < m_parameters->rowCount(); ++row) {
        if (m_parameters->cellWidget(row, FieldColumn) != field)
            continue;
        QJsonArray bindings = m_playbook.value(QLatin1String("bindings")).toArray();
        if (row < bindings.size()) {
            QJsonObject binding = bindings.at(row).toObject();
            // QJsonArray and QJsonObject hand out copies, so the changed binding goes back into
            // the array and the array back into m_playbook. Otherwise the edit would be lost.
            binding.insert(QStringLiteral("source"), field->isEnabled() ? field->currentText() : QString());
            bindings.replace(row, binding);
            m_playbook.insert(QStringLiteral("bindings"), bindings);
        }
        m_parameters->setCurrentCell(row, FieldColumn);
        m_parameters->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// Copies the widgets into m_playbook without touching the disk. Returns false, with the error
// shown, only when no playbook is chosen. Keys without a widget here keep their values in the
// bindings.
bool LibraryConfigDialog::collect()
{
    if (m_folder.isEmpty()) {
        showError(QStringLiteral("Choose a playbook first."));
        return false;
    }
    QJsonArray bindings = m_playbook.value(QLatin1String("bindings")).toArray();
    // Values are taken by row number, so the table must have one row per binding. The name check
    // below also skips a row whose parameter is not the one at that index.
    if (m_parameters->rowCount() == bindings.size()) {
        for (int row = 0; row < m_parameters->rowCount(); ++row) {
            QJsonObject binding = bindings.at(row).toObject();
            if (m_parameters->item(row, NameColumn)->text() != binding.value(QLatin1String("name")).toString())
                continue;
            const auto* mode = static_cast<QComboBox*>(m_parameters->cellWidget(row, ModeColumn));
            const auto* field = static_cast<QComboBox*>(m_parameters->cellWidget(row, FieldColumn));
            binding.insert(QStringLiteral("mode"), mode->currentData().toString());
            // A disabled editor may still show text from an earlier mode. An empty source is
            // stored then, so the leftover does not reach the playbook.
            binding.insert(QStringLiteral("source"), field->isEnabled() ? field->currentText() : QString());
            bindings.replace(row, binding);
        }
        m_playbook.insert(QStringLiteral("bindings"), bindings);
    }
    m_playbook.insert(QStringLiteral("entry"), m_entry->currentText());
    m_playbook.insert(QStringLiteral("recoveryEntry"), m_recovery->currentText());
    const QString arguments = m_arguments->text().trimmed();
    if (arguments.isEmpty())
        m_playbook.remove(QStringLiteral("arguments"));
    else
        m_playbook.insert(QStringLiteral("arguments"),
                          QJsonArray::fromStringList(
                              arguments.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)));

    // Starts from the existing object, so keys that have no field here survive as long as one of
    // the three fields is filled.
    QJsonObject output = m_playbook.value(QLatin1String("output")).toObject();
    const QString recipe = m_importJson->currentText().trimmed();
    if (recipe.isEmpty())
        output.remove(QStringLiteral("importJson"));
    else
        output.insert(QStringLiteral("importJson"), forwardSlashes(recipe));
    const QString data = m_resultData->text().trimmed();
    const QString definition = m_resultDefinition->text().trimmed();
    // With all three fields blank the whole output object is dropped, including its other keys. If
    // only the recipe is given, data and definition are still written, as empty strings.
    if (data.isEmpty() && definition.isEmpty() && recipe.isEmpty()) {
        output = QJsonObject();
    } else {
        output.insert(QStringLiteral("data"), forwardSlashes(data));
        output.insert(QStringLiteral("definition"), forwardSlashes(definition));
    }
    if (output.isEmpty())
        m_playbook.remove(QStringLiteral("output"));
    else
        m_playbook.insert(QStringLiteral("output"), output);
    return true;
}

// When the step fails, the widgets are not refilled and keep what the user typed, though
// m_playbook already holds the collected values. After success the refill shows m_playbook as the
// step left it.
bool LibraryConfigDialog::collectAndRun(const std::function<bool(QString* error)>& step)
{
    if (!collect())
        return false;
    QString error;
    if (!step(&error)) {
        showError(error);
        return false;
    }
    fillControls();
    return true;
}

bool LibraryConfigDialog::collectAndRescan()
{
    return collectAndRun([this](QString* error) { return ext::rescanPlaybook(m_folder, m_playbook, error); });
}

void LibraryConfigDialog::rescan()
{
    // The folder is tested first so that rescanning with no playbook chosen does nothing; collect
    // alone would show an error.
    if (m_folder.isEmpty() || !collectAndRescan())
        return;
    m_status->setText(QStringLiteral("Rescanned template files. Existing settings for unchanged parameters were "
                                     "preserved. Save to keep the result."));
}

void LibraryConfigDialog::smartRules()
{
    if (m_folder.isEmpty())
        return;
    const int changed = ext::applySmartBindings(m_playbook);
    fillControls();
    m_status->setText(QStringLiteral("Smart rules suggested %1 core-field mapping(s).").arg(changed));
}

// Opens one file of the current playbook in the template editor and returns true only if the
// dialog was accepted, which is when callers go on to rescan. The line is used only together with
// a placeholder name; editFile passes an empty name and 0 to open the file without jumping.
bool LibraryConfigDialog::editPlaybookFile(const QString& relativePath, const QString& placeholder, int line)
{
    QString path;
    QString error;
    // The file on disk is the entry's source; its target only names it inside a Run Folder.
    if (!ext::resolvePlaybookFile(m_folder, relativePath, &path, &error)) {
        showError(error);
        return false;
    }
    TemplateEditorDialog editor(path, this, false);
    if (!placeholder.isEmpty())
        editor.goToPlaceholder(placeholder, line);
    return execPlaybookDialog(&editor) == QDialog::Accepted;
}

void LibraryConfigDialog::editFile()
{
    QListWidgetItem* item = m_files->currentItem();
    if (m_folder.isEmpty() || !item) {
        showError(QStringLiteral("Choose a playbook file first."));
        return;
    }
    // Copied out of the item before editing, because afterEdit refills m_files and thereby deletes
    // the item.
    const QString source = item->data(Qt::UserRole).toString();
    if (editPlaybookFile(source, QString(), 0))
        afterEdit(source);
}

// Reacts only to double-clicks in the Found in column. With several occurrences the user picks
// one; cancelling that choice opens nothing.
void LibraryConfigDialog::openOccurrence(int row, int column)
{
    if (column != FoundInColumn || m_folder.isEmpty())
        return;
    QString file;
    int line = 1;
    if (!choosePlaybookOccurrence(m_parameters->item(row, FoundInColumn)->data(Qt::UserRole).toStringList(), &file,
                                  &line))
        return;
    if (editPlaybookFile(file, m_parameters->item(row, NameColumn)->text(), line))
        afterEdit(file);
}

// Rescans so that parameters added to or removed from the edited file show up in the table. The
// playbook itself is not saved by this.
void LibraryConfigDialog::afterEdit(const QString& relativePath)
{
    if (!collectAndRescan())
        return;
    // The rescan rebuilt the file list and lost its selection, so the edited file is looked up by
    // its source and selected again.
    for (int row = 0; row < m_files->count(); ++row) {
        if (m_files->item(row)->data(Qt::UserRole).toString() == relativePath) {
            m_files->setCurrentRow(row);
            break;
        }
    }
    m_status->setText(QStringLiteral("Saved %1 and rescanned parameters. Save the playbook to keep configuration "
                                     "changes.")
                          .arg(relativePath));
}

void LibraryConfigDialog::showFolder()
{
    if (m_folder.isEmpty())
        return;
    if (!showPlaybookFolder(m_folder))
        showError(QStringLiteral("Could not show %1 in the file manager.").arg(m_folder));
}

// Collects the widgets and writes the playbook to its folder. With no playbook chosen, collect
// shows the error and nothing is written; the success text appears only if savePlaybook reports
// success.
void LibraryConfigDialog::save()
{
    if (!collectAndRun([this](QString* error) { return ext::savePlaybook(m_folder, m_playbook, error); }))
        return;
    m_status->setText(
        QStringLiteral("Saved %1").arg(QDir(m_folder).filePath(QLatin1String(ext::kPlaybookFileName))));
}

}  // namespace ui
