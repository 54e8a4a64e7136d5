/*
 * Lets a user choose the output file, lines and fields of a GDF export and turns the form into a
 * Request. setDefaults fills the form and lays the choices remembered for the project folder over
 * it; from then on edits run through handleInputChanged, which offers the fields again and calls
 * validate to set the status text and the Export button. validate is the place where the form
 * becomes a Request, and asking it for one also updates the remembered choices. Loading a config
 * writes the widgets with their signals blocked, so the parts that depend on them are refreshed by
 * hand afterwards.
 */
#include "export/ui/GdfExportDialog.h"

#include "export/GdfExportConfig.h"
#include "export/ui/ExportForm.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"

#include <QCheckBox>
#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// Shared by the load and save dialogs, so a file written by one is listed by the other.
const QString kConfigFilter = QStringLiteral("GDF export configs (*.export-gdf.json *.json);;All files (*.*)");

// Keeps the first occurrence of each trimmed name and the input order: " L10", "L10", "", "L20"
// gives "L10", "L20".
QStringList uniqueTrimmed(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed))
            out << trimmed;
    }
    return out;
}

}  // namespace

GdfExportDialog::GdfExportDialog(QWidget* parent) : QDialog(parent)
{
    // Only the widgets are made here. The lines, fields and default path arrive with setDefaults,
    // which has to run before the dialog is shown for the form to have content.
    buildUi();
}

// Returns a reference into a process-wide map, so a write through it is the store operation
// itself. An unknown folder gets a default entry whose hasValue is false, which is how
// restoreLastChoices tells it from a remembered one.
GdfExportDialog::LastChoices& GdfExportDialog::lastChoices(const QString& projectFolder)
{
    static QMap<QString, LastChoices> choices;
    // Spellings of one folder must share a key: "/work/a/" and "/work//a" both become "/work/a". A
    // blank folder gets the empty key, so dialogs opened without a project share one entry.
    const QString key = projectFolder.trimmed().isEmpty() ? QString() : QDir::cleanPath(projectFolder.trimmed());
    return choices[key];
}

void GdfExportDialog::buildUi()
{
    setWindowTitle(tr("Export GDF"));
    resize(860, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* configRow = new QHBoxLayout;
    configRow->setContentsMargins(0, 0, 0, 0);
    configRow->setSpacing(6);
    auto* load = new QPushButton(tr("Load Config..."), this);
    load->setObjectName(QStringLiteral("gdfLoadConfig"));
    auto* save = new QPushButton(tr("Save Config..."), this);
    save->setObjectName(QStringLiteral("gdfSaveConfig"));
    configRow->addWidget(load);
    configRow->addWidget(save);
    configRow->addStretch();
    layout->addLayout(configRow);

    QFormLayout* form = makeExportForm(Qt::AlignLeft | Qt::AlignVCenter, 10);

    auto* pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->setSpacing(8);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("gdfOutputPath"));
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("gdfBrowse"));
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    form->addRow(tr("Filename"), pathRow);

    // The two radio buttons get a parent of their own because Qt makes sibling radio buttons
    // exclusive by parent; others added to the dialog itself will not join this pair.
    auto* linesBox = new QWidget(this);
    auto* linesRow = new QHBoxLayout(linesBox);
    linesRow->setContentsMargins(0, 0, 0, 0);
    linesRow->setSpacing(8);
    m_all = new QRadioButton(tr("All"), linesBox);
    m_all->setObjectName(QStringLiteral("gdfAllLines"));
    m_all->setChecked(true);
    m_selection = new QRadioButton(tr("Selection"), linesBox);
    m_selection->setObjectName(QStringLiteral("gdfSelectedLines"));
    m_choose = new QPushButton(tr("Choose..."), linesBox);
    m_choose->setObjectName(QStringLiteral("gdfChooseLines"));
    // Matches All being ticked at the start; handleLineSelectionModeChanged keeps the two in step
    // later.
    m_choose->setEnabled(false);
    linesRow->addWidget(m_all);
    linesRow->addWidget(m_selection);
    linesRow->addWidget(m_choose);
    linesRow->addStretch();
    form->addRow(tr("Lines"), linesBox);

    m_forceNumeric = new QCheckBox(tr("Force numeric line ID (keep digits and '.')"), this);
    m_forceNumeric->setObjectName(QStringLiteral("gdfForceNumeric"));
    form->addRow(tr("Line ID"), m_forceNumeric);

    m_lineSummary = new QLabel(this);
    m_lineSummary->setObjectName(QStringLiteral("gdfLineSummary"));
    m_lineSummary->setWordWrap(true);
    form->addRow(tr("Line selection"), m_lineSummary);

    auto* groupsRow = new QHBoxLayout;
    groupsRow->setContentsMargins(0, 0, 0, 0);
    groupsRow->setSpacing(12);
    m_cdi = new QCheckBox(tr("CDI"), this);
    m_cdi->setObjectName(QStringLiteral("gdfCdiFields"));
    m_aux = new QCheckBox(tr("Aux"), this);
    m_aux->setObjectName(QStringLiteral("gdfAuxFields"));
    m_tem = new QCheckBox(tr("TEM"), this);
    m_tem->setObjectName(QStringLiteral("gdfTemFields"));
    for (QCheckBox* box : {m_cdi, m_aux, m_tem}) {
        box->setChecked(true);
        groupsRow->addWidget(box);
    }
    groupsRow->addStretch();
    form->addRow(tr("Fields"), groupsRow);
    layout->addLayout(form);

    layout->addWidget(new QLabel(tr("Field selection"), this));
    m_fields = new ChannelSelectionWidget({tr("Field")}, this);
    m_fields->setObjectName(QStringLiteral("gdfFieldSelection"));
    // The group boxes CDI, Aux and TEM above take the place of the widget's own category filter.
    m_fields->categoryFilterRow()->hide();
    m_fields->selectedTable()->horizontalHeader()->hide();
    m_fields->selectedTable()->setShowGrid(false);
    m_fields->setListTitles(tr("Available fields"), tr("Selected fields"));
    m_fields->setSelectedCountFormat(tr("Selected fields: %1"));
    layout->addWidget(m_fields, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("gdfStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_export = buttons->button(QDialogButtonBox::Ok);
    m_export->setText(tr("Export"));
    layout->addWidget(buttons);

    // Connections come after the initial setChecked calls, so building the form does not run the
    // handlers on half-made widgets.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(load, &QPushButton::clicked, this, &GdfExportDialog::handleLoadConfig);
    connect(save, &QPushButton::clicked, this, &GdfExportDialog::handleSaveConfig);
    connect(browse, &QPushButton::clicked, this, &GdfExportDialog::handleBrowse);
    connect(m_path, &QLineEdit::textChanged, this, &GdfExportDialog::handleInputChanged);
    // Both radio buttons are connected, so one switch runs the handler twice. That is harmless
    // because the handler only derives state from the current ticks.
    connect(m_all, &QRadioButton::toggled, this, &GdfExportDialog::handleLineSelectionModeChanged);
    connect(m_selection, &QRadioButton::toggled, this, &GdfExportDialog::handleLineSelectionModeChanged);
    connect(m_choose, &QPushButton::clicked, this, &GdfExportDialog::handleChooseLines);
    for (QCheckBox* box : {m_forceNumeric, m_cdi, m_aux, m_tem})
        connect(box, &QCheckBox::toggled, this, &GdfExportDialog::handleInputChanged);
    connect(m_fields, &ChannelSelectionWidget::selectionChanged, this, &GdfExportDialog::handleInputChanged);
}

// The order matters. setFields has to fill the field entries and clear the old selection before
// restoreLastChoices puts remembered fields back, and the summary and the validation come last
// because they read the result.
void GdfExportDialog::setDefaults(const QString& defaultOutputPath, const QList<LineSelectionEntry>& lines,
                                  const QList<FieldEntry>& fields, const QString& projectFolder)
{
    m_defaultOutputPath = defaultOutputPath;
    m_projectFolder = projectFolder;
    m_lines = lines;
    setFields(fields);
    QStringList ids;
    for (const LineSelectionEntry& line : lines)
        ids << line.id;
    // Starts with the ids of all given lines. restoreLastChoices replaces this list only when the
    // project has remembered choices, so a first switch to Selection begins with the full set.
    m_selectedLineIds = uniqueTrimmed(ids);
    restoreLastChoices();
    updateLineSelectionSummary();
    handleInputChanged();
}

// Rebuilds what depends on the field list: the name-to-category map that validate uses to sort
// selected fields, and the group boxes, which are enabled and ticked only for groups that have a
// field.
void GdfExportDialog::setFields(const QList<FieldEntry>& fields)
{
    m_fieldEntries = fields;
    m_categories.clear();
    bool cdi = false;
    bool aux = false;
    bool tem = false;
    for (const FieldEntry& entry : fields) {
        const QString name = entry.name.trimmed();
        if (name.isEmpty())
            continue;
        m_categories.insert(name, entry.category);
        // A Core entry counts for the CDI group only when its cdiField flag is set;
        // refreshAvailableFields uses the same test, so other Core entries are not offered for
        // choice.
        cdi = cdi || (entry.category == Core && entry.cdiField);
        aux = aux || entry.category == Auxiliary;
        tem = tem || entry.category == TemArray;
    }
    m_fields->setSelectedChannels({});
    const std::pair<QCheckBox*, bool> groups[] = {{m_cdi, cdi}, {m_aux, aux}, {m_tem, tem}};
    for (const auto& [box, present] : groups) {
        // Blocked because toggled would run handleInputChanged after the first box, while the
        // other two still show the previous field list. The former state is put back, so an outer
        // block survives.
        const bool blocked = box->blockSignals(true);
        box->setEnabled(present);
        box->setChecked(present);
        box->blockSignals(blocked);
    }
    refreshAvailableFields();
    handleInputChanged();
}

void GdfExportDialog::setBoxesBlocked(bool blocked)
{
    // The list type is spelled out because the pointers have different widget classes and a bare
    // braced list would have no common type to deduce.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_path, m_all, m_selection, m_forceNumeric, m_cdi, m_aux, m_tem})
        widget->blockSignals(blocked);
}

// Writes the remembered choices into the form, or plain defaults when there are none. Signals stay
// blocked meanwhile, since each setter would otherwise validate a half-restored form.
void GdfExportDialog::restoreLastChoices()
{
    const LastChoices& last = lastChoices(m_projectFolder);
    QList<bool> previous;
    // The former block states are stored in list order and read back by index below, so both lists
    // must name the same widgets in the same order.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_path, m_all, m_selection, m_forceNumeric, m_cdi, m_aux, m_tem})
        previous << widget->blockSignals(true);
    if (last.hasValue) {
        m_path->setText(last.outputPath.trimmed().isEmpty() ? m_defaultOutputPath : last.outputPath);
        // Both radio buttons have to be set. Qt ignores unticking the ticked button of an
        // exclusive pair, so for a remembered selection the first call does nothing and ticking
        // m_selection in the next one clears m_all.
        m_all->setChecked(last.selectAllLines);
        m_selection->setChecked(!last.selectAllLines);
        m_forceNumeric->setChecked(last.forceNumericLineId);
        m_cdi->setChecked(last.cdiChecked);
        m_aux->setChecked(last.auxChecked);
        m_tem->setChecked(last.temChecked);
        m_selectedLineIds = last.selectedLineIds;
    } else {
        m_path->setText(m_defaultOutputPath);
        m_all->setChecked(true);
        m_selection->setChecked(false);
        m_forceNumeric->setChecked(false);
        m_cdi->setChecked(true);
        m_aux->setChecked(true);
        m_tem->setChecked(true);
    }
    int i = 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_path, m_all, m_selection, m_forceNumeric, m_cdi, m_aux, m_tem})
        widget->blockSignals(previous[i++]);
    // Comes after the boxes are set and before the refresh, so the list of available fields is
    // built from the restored group ticks. Without remembered choices the selection is emptied.
    m_fields->setSelectedChannels(last.hasValue ? last.selectedFields : QStringList());
    refreshAvailableFields();
    // The toggled signals were blocked above, so the button's state has to be derived here.
    m_choose->setEnabled(m_selection->isChecked());
}

// Offers the fields whose group box is ticked. With CDI and Aux ticked and TEM not, flagged Core
// entries and Auxiliary entries are listed and TemArray entries are left out. Blank names are
// skipped, and of repeated names the first one shown counts.
void GdfExportDialog::refreshAvailableFields()
{
    QStringList offered;
    QHash<QString, int> categories;
    for (const FieldEntry& entry : std::as_const(m_fieldEntries)) {
        const QString name = entry.name.trimmed();
        if (name.isEmpty() || offered.contains(name))
            continue;
        const bool shown = (entry.category == Core && entry.cdiField && m_cdi->isChecked())
                           || (entry.category == Auxiliary && m_aux->isChecked())
                           || (entry.category == TemArray && m_tem->isChecked());
        if (!shown)
            continue;
        offered << name;
        categories.insert(name, entry.category);
    }
    // Sorts by the rules of the user's locale, not by character code.
    QCollator collator;
    std::sort(offered.begin(), offered.end(), [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    m_fields->setAvailableChannels(offered, categories);
}

// Keeps the label short: at most six ids are named, so nine selected lines give six ids and "...
// (3 more)" while the count still says 9.
void GdfExportDialog::updateLineSelectionSummary()
{
    if (m_all->isChecked()) {
        m_lineSummary->setText(tr("All loaded lines will be exported."));
        return;
    }
    const qsizetype count = m_selectedLineIds.size();
    if (count == 0) {
        m_lineSummary->setText(tr("No lines selected."));
        return;
    }
    QStringList items = m_selectedLineIds.mid(0, 6);
    if (count > 6)
        items << tr("... (%1 more)").arg(count - 6);
    // The ids are put in last, so a percent sign inside an id cannot be taken for a place marker
    // by a later arg call.
    m_lineSummary->setText(tr("Selected %1 line(s): %2").arg(count).arg(items.join(QStringLiteral(", "))));
}

void GdfExportDialog::handleInputChanged()
{
    refreshAvailableFields();
    QString error;
    // The null request makes this a pure check. Passing a Request here would overwrite the
    // remembered choices on every keystroke.
    if (validate(&error, nullptr)) {
        m_status->setText(tr("Ready to export."));
        m_status->setStyleSheet(QString());
        m_export->setEnabled(true);
    } else {
        m_status->setText(error);
        m_status->setStyleSheet(QStringLiteral("color:#b91c1c;"));
        m_export->setEnabled(false);
    }
}

// Checks the form and, when a request is given, fills it and stores the remembered choices for the
// project. The first failure ends the check, leaving the request and the remembered choices
// untouched; on success the error text is cleared. Either pointer may be null.
bool GdfExportDialog::validate(QString* error, Request* request)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_path || !m_all || !m_selection || !m_forceNumeric || !m_cdi || !m_aux || !m_tem || !m_fields)
        return fail(tr("Dialog not initialised."));
    const QString path = m_path->text().trimmed();
    if (path.isEmpty())
        return fail(tr("Select an output filename."));
    // An empty line list matters only in Selection mode; with All ticked the list is carried along
    // but not required.
    if (!m_all->isChecked() && m_selectedLineIds.isEmpty())
        return fail(tr("Line selection mode is set to Selection, but no lines were selected."));
    // An empty field selection passes: the request then has its four include flags false.
    const QStringList selected = m_fields->selectedChannels();
    bool cond = false;
    bool depth = false;
    QStringList aux;
    QStringList tem;
    for (const QString& name : selected) {
        // The two CDI names become flags and not list entries, so they are caught before the
        // category lookup, whatever their case.
        if (name.compare(QLatin1String("CDI_COND"), Qt::CaseInsensitive) == 0) {
            cond = true;
            continue;
        }
        if (name.compare(QLatin1String("CDI_DEPTH"), Qt::CaseInsensitive) == 0) {
            depth = true;
            continue;
        }
        // A selected name that the current field list does not know, for instance one from a
        // config made for other data, is dropped from the request without an error.
        const auto found = m_categories.constFind(name);
        if (found == m_categories.cend())
            continue;
        if (*found == Auxiliary)
            aux << name;
        else if (*found == TemArray)
            tem << name;
    }
    if (request) {
        request->outputPath = path;
        request->selectAllLines = m_all->isChecked();
        request->selectedLineIds = m_selectedLineIds;
        request->forceNumericLineId = m_forceNumeric->isChecked();
        request->includeCdiConductivity = cond;
        request->includeCdiDepth = depth;
        // The include flags follow from the lists. Selecting CDI_COND and one auxiliary field
        // gives conductivity and aux true, depth and TEM false.
        request->includeAuxFields = !aux.isEmpty();
        request->includeTemArrays = !tem.isEmpty();
        request->selectedAuxFields = aux;
        request->selectedTemArrays = tem;
        LastChoices& last = lastChoices(m_projectFolder);
        last.hasValue = true;
        last.outputPath = path;
        last.selectAllLines = m_all->isChecked();
        last.selectedLineIds = m_selectedLineIds;
        last.forceNumericLineId = m_forceNumeric->isChecked();
        last.cdiChecked = m_cdi->isChecked();
        last.auxChecked = m_aux->isChecked();
        last.temChecked = m_tem->isChecked();
        // The remembered set keeps the raw selection and the group ticks, not the sorted lists, so
        // that restoreLastChoices can put the form back as it was.
        last.selectedFields = selected;
    }
    if (error)
        error->clear();
    return true;
}

void GdfExportDialog::handleLineSelectionModeChanged()
{
    m_choose->setEnabled(m_selection->isChecked());
    updateLineSelectionSummary();
    handleInputChanged();
}

void GdfExportDialog::handleChooseLines()
{
    if (!m_selection->isChecked())
        return;
    // The chooser lives on the stack and owns its widgets, so the chosen ids must be read before
    // this method returns. Cancelling leaves the earlier ids in place.
    QDialog chooser(this);
    chooser.setWindowTitle(tr("Choose Lines"));
    chooser.resize(580, 520);
    auto* layout = new QVBoxLayout(&chooser);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* lines = new LineSelectionWidget(&chooser);
    lines->setLines(m_lines, m_selectedLineIds);
    layout->addWidget(lines, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &chooser);
    connect(buttons, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
    layout->addWidget(buttons);
    if (chooser.exec() != QDialog::Accepted)
        return;
    m_selectedLineIds = lines->selectedLineIds();
    updateLineSelectionSummary();
    handleInputChanged();
}

void GdfExportDialog::handleBrowse()
{
    const QString typed = m_path->text().trimmed();
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Export GDF"), typed.isEmpty() ? m_defaultOutputPath : typed,
                                                        tr("GDF2 Data (*.dat *.gdf);;All Files (*)"));
    // A cancelled dialog gives an empty string and keeps the old path. Setting a new one triggers
    // textChanged, which runs the validation.
    if (!chosen.isEmpty())
        m_path->setText(chosen);
}

void GdfExportDialog::handleLoadConfig()
{
    const QString typed = m_path->text().trimmed();
    // Starts in the folder of the typed output file. If that folder does not exist, as with a
    // half-typed path, the next lines fall back to the folder of the default output.
    QString start = typed.isEmpty() ? QDir::currentPath() : QFileInfo(typed).absolutePath();
    if (start.trimmed().isEmpty() || !QFileInfo(start).isDir())
        start = QFileInfo(m_defaultOutputPath).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, tr("Load GDF Export Config"), start, kConfigFilter);
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<exporting::GdfExportConfig> config = exporting::loadGdfExportConfig(path, &error);
    if (!config) {
        const QString shown = QDir::toNativeSeparators(path);
        // The two-argument form of arg fills both places in one pass, so a "%2" inside the path is
        // not replaced by the error text.
        QMessageBox::warning(this, tr("Load GDF Export Config"),
                             error.isEmpty() ? tr("Unable to load %1.").arg(shown)
                                             : tr("Unable to load %1: %2").arg(shown, error));
        return;
    }
    // Without the block, each setter below would validate a mixture of old and loaded settings.
    setBoxesBlocked(true);
    // A config without an output path leaves the one in the form alone.
    if (!config->outputPath.trimmed().isEmpty())
        m_path->setText(config->outputPath.trimmed());
    m_all->setChecked(config->selectAllLines);
    m_selection->setChecked(!config->selectAllLines);
    m_forceNumeric->setChecked(config->forceNumericLineId);
    // One CDI box stands for both flags, so either ticks it; which of the two fields is written is
    // decided by the selection made below.
    m_cdi->setChecked(config->includeCdiConductivity || config->includeCdiDepth);
    // A listed field ticks its group even if the include flag is false, since an unticked group
    // would hide that field from the available list.
    m_aux->setChecked(config->includeAuxFields || !config->selectedAuxFields.isEmpty());
    m_tem->setChecked(config->includeTemArrays || !config->selectedTemArrays.isEmpty());
    m_selectedLineIds = config->selectedLineIds;
    setBoxesBlocked(false);
    // The group ticks must be applied to the available list before the selection is set. The
    // remaining calls replace the handlers that the block kept from running.
    refreshAvailableFields();
    m_fields->setSelectedChannels(selectedFieldsFromConfig(*config));
    m_choose->setEnabled(m_selection->isChecked());
    updateLineSelectionSummary();
    handleInputChanged();
}

// A config can be saved only from a form that passes validate. Because a Request is asked for, the
// remembered choices are updated even when the file dialog is then cancelled.
void GdfExportDialog::handleSaveConfig()
{
    Request request;
    QString error;
    if (!validate(&error, &request)) {
        QMessageBox::warning(this, tr("Save GDF Export Config"), error);
        return;
    }
    QString path = QFileDialog::getSaveFileName(this, tr("Save GDF Export Config"),
                                                exporting::defaultGdfExportConfigPath(request.outputPath), kConfigFilter);
    if (path.isEmpty())
        return;
    // The suffix is added only when the name has none: "run" becomes "run.export-gdf.json", while
    // "run.json" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".export-gdf.json");
    if (!exporting::saveGdfExportConfig(path, configFromRequest(request), &error)) {
        const QString shown = QDir::toNativeSeparators(path);
        QMessageBox::warning(this, tr("Save GDF Export Config"),
                             error.isEmpty() ? tr("Unable to write %1.").arg(shown)
                                             : tr("Unable to write %1: %2").arg(shown, error));
    }
}

std::optional<GdfExportDialog::Request> GdfExportDialog::execForRequest()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Request request;
    QString error;
    // The widgets outlive exec, so the form is read after the dialog has closed. This call also
    // stores the accepted choices for the project.
    if (!validate(&error, &request)) {
        QMessageBox::warning(this, tr("Export GDF"), error);
        return std::nullopt;
    }
    return request;
}

// A plain member-by-member copy. A setting added to Request has to be added here as well, or it
// will be missing from saved configs.
exporting::GdfExportConfig GdfExportDialog::configFromRequest(const Request& request)
{
    exporting::GdfExportConfig config;
    config.outputPath = request.outputPath;
    config.selectAllLines = request.selectAllLines;
    config.selectedLineIds = request.selectedLineIds;
    config.forceNumericLineId = request.forceNumericLineId;
    config.includeCdiConductivity = request.includeCdiConductivity;
    config.includeCdiDepth = request.includeCdiDepth;
    config.includeAuxFields = request.includeAuxFields;
    config.includeTemArrays = request.includeTemArrays;
    config.selectedAuxFields = request.selectedAuxFields;
    config.selectedTemArrays = request.selectedTemArrays;
    return config;
}

// The reverse of the sorting in validate: the CDI flags turn back into field names. One aux field
// A, one TEM array T and conductivity alone give A, T, CDI_COND.
QStringList GdfExportDialog::selectedFieldsFromConfig(const exporting::GdfExportConfig& config)
{
    QStringList names = config.selectedAuxFields + config.selectedTemArrays;
    if (config.includeCdiConductivity)
        names << QStringLiteral("CDI_COND");
    if (config.includeCdiDepth)
        names << QStringLiteral("CDI_DEPTH");
    names.removeDuplicates();
    return names;
}

}  // namespace ui
