/*
 * Collects the inputs for clipping against polygon files and shows the resulting output names
 * before anything is written. Edits restart a short timer, whose timeout calls buildClipPlan();
 * that reads the widgets, builds the plan, fills the preview and decides whether Process is
 * enabled. setOptions() has to come before promptSelection(), because the mode, the working folder
 * and the settings group come from its setup. accept() builds the plan once more and asks about
 * overwriting, so the plan handed out matches the widgets as confirmed. The clipping itself is
 * left to the caller, who gets the plan in the Selection.
 */
#include "grid/widgets/PolygonClipDialog.h"

#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/GridSelectionWidget.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui {
namespace {

// Used for preview rows and for the status line, so a pending overwrite looks the same in both.
const QColor kOverwriteColour(QStringLiteral("#d98c1f"));
const QColor kMismatchColour(QStringLiteral("#e05050"));

// For text shown to the user only; paths inside the plan are not changed, and namingOptions()
// turns field text back to forward slashes.
QString nativeName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

// Only builds and connects the widgets. The preview stays empty until setOptions() supplies the
// setup and builds the first plan.
PolygonClipDialog::PolygonClipDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Clip to polygons"));
    setModal(true);
    resize(860, 560);
    auto* layout = new QVBoxLayout(this);

    m_grids = new GridSelectionWidget(this);
    layout->addWidget(m_grids, 1);
    m_inputLabel = new QLabel(this);
    m_inputLabel->setObjectName(QStringLiteral("polygonClipInputLabel"));
    m_inputLabel->setWordWrap(true);
    m_inputLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_inputLabel->hide();
    layout->addWidget(m_inputLabel);

    auto* about = m_about = new QLabel(QStringLiteral(
        "Batch clipping: every selected grid is clipped against every selected polygon file. One cropped grid is "
        "written for each grid/polygon file pair. Outputs are cropped to the polygon overlap on the original cell "
        "lattice, not padded to the source extent. Cell centres outside the polygon become NoData in every band; "
        "holes are respected. Polygons and grids must use the same CRS. Pairs with no retained cell centres are "
        "skipped. Spatial headers are regenerated."),
                             this);
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* polygonGrid = new QGridLayout;
    polygonGrid->setColumnStretch(1, 1);
    m_polygonEdit = new QLineEdit(this);
    m_polygonEdit->setObjectName(QStringLiteral("polygonClipPolygonEdit"));
    m_polygonEdit->setPlaceholderText(QStringLiteral("Polygon file or folder of polygon files"));
    m_polygonEdit->setToolTip(QStringLiteral(
        "A single polygon file, or a folder whose .gpkg/.shp/.tab/.dxf files are each used as a separate clip region."));
    auto* fileButton = new QPushButton(QStringLiteral("File..."), this);
    auto* folderButton = new QPushButton(QStringLiteral("Folder..."), this);
    polygonGrid->addWidget(new QLabel(QStringLiteral("Polygons:"), this), 0, 0);
    polygonGrid->addWidget(m_polygonEdit, 0, 1);
    polygonGrid->addWidget(fileButton, 0, 2);
    polygonGrid->addWidget(folderButton, 0, 3);
    layout->addLayout(polygonGrid);

    layout->addWidget(new QLabel(QStringLiteral("Save name:"), this));
    auto* nameRow = new QHBoxLayout;
    m_outputEdit = new QLineEdit(this);
    m_outputEdit->setObjectName(QStringLiteral("polygonClipOutputFolderEdit"));
    m_outputEdit->setPlaceholderText(QStringLiteral("Output folder"));
    m_outputEdit->setToolTip(QStringLiteral("Output root folder. Defaults to the input file's folder."));
    auto* outputButton = new QPushButton(QStringLiteral("..."), this);
    outputButton->setToolTip(QStringLiteral("Browse for the output folder"));
    // The cap is measured from the button's own font, six dots plus 16 pixels, so it follows font
    // size and leaves the row's width to the edits.
    outputButton->setMaximumWidth(QFontMetrics(outputButton->font()).horizontalAdvance(QStringLiteral("......")) + 16);
    m_polygonPatternEdit = new QLineEdit(this);
    m_polygonPatternEdit->setObjectName(QStringLiteral("polygonClipPolygonPatternEdit"));
    m_polygonPatternEdit->setPlaceholderText(QStringLiteral("Polygon regex"));
    m_polygonPatternEdit->setToolTip(QStringLiteral(
        "Regular expression applied to each polygon file name (without extension).\nCapture group 1 is used if "
        "present, otherwise the whole match.\nExample: .{9} takes the first 9 characters."));
    m_inputPatternEdit = new QLineEdit(this);
    m_inputPatternEdit->setObjectName(QStringLiteral("polygonClipInputPatternEdit"));
    m_inputPatternEdit->setPlaceholderText(QStringLiteral("Input regex"));
    m_inputPatternEdit->setToolTip(QStringLiteral(
        "Regular expression applied to the input file name (without extension).\nCapture group 1 is used if present, "
        "otherwise the whole match.\nExample: .* keeps the whole name."));
    nameRow->addWidget(m_outputEdit, 3);
    nameRow->addWidget(outputButton);
    nameRow->addSpacing(8);
    nameRow->addWidget(m_polygonPatternEdit, 1);
    nameRow->addWidget(new QLabel(QStringLiteral("_"), this));
    nameRow->addWidget(m_inputPatternEdit, 1);
    layout->addLayout(nameRow);

    m_folderPerOutputCheck = new QCheckBox(QStringLiteral("Folder per output"), this);
    m_folderPerOutputCheck->setObjectName(QStringLiteral("polygonClipFolderPerOutputCheck"));
    m_folderPerOutputCheck->setToolTip(
        QStringLiteral("Write each polygon's output into a sub-folder named from the polygon regex."));
    layout->addWidget(m_folderPerOutputCheck);

    auto* spacesRow = new QHBoxLayout;
    m_replaceSpacesCheck = new QCheckBox(QStringLiteral("Replace spaces"), this);
    m_replaceSpacesCheck->setObjectName(QStringLiteral("polygonClipReplaceSpacesCheck"));
    m_replacementEdit = new QLineEdit(QStringLiteral("_"), this);
    m_replacementEdit->setObjectName(QStringLiteral("polygonClipSpaceReplacementEdit"));
    m_replacementEdit->setMaximumWidth(140);
    // Matches the unticked box above; from here on the toggled handler and loadSettings() keep the
    // two in step.
    m_replacementEdit->setEnabled(false);
    m_replacementEdit->setToolTip(QStringLiteral(
        "Replace every space in output names and polygon subfolders. Leave empty to remove spaces. The output root is "
        "unchanged."));
    spacesRow->addWidget(m_replaceSpacesCheck);
    spacesRow->addWidget(m_replacementEdit);
    spacesRow->addStretch();
    layout->addLayout(spacesRow);

    layout->addSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("Output filename preview:"), this));
    m_preview = new QTreeWidget(this);
    m_preview->setObjectName(QStringLiteral("polygonClipPreviewTree"));
    m_preview->setColumnCount(2);
    m_preview->setHeaderLabels({QStringLiteral("Output file"), QStringLiteral("From")});
    m_preview->setRootIsDecorated(true);
    m_preview->setUniformRowHeights(true);
    m_preview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_preview->header()->setStretchLastSection(true);
    m_preview->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_preview->setColumnWidth(0, 460);
    layout->addWidget(m_preview, 1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("polygonClipStatusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_statusLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // The accept role makes the button box emit accepted() for this custom button, which leads to
    // the accept() override below.
    m_processButton = buttons->addButton(QStringLiteral("Process"), QDialogButtonBox::AcceptRole);
    m_processButton->setObjectName(QStringLiteral("polygonClipProcessButton"));
    // As the default button it also answers Enter in a line edit, possibly before the refresh
    // timer has fired; accept() allows for that by building the plan itself.
    m_processButton->setDefault(true);
    layout->addWidget(buttons);

    // Starting a running single-shot timer restarts it. Five characters typed 50 ms apart
    // therefore cause one rebuild, 150 ms after the last, instead of five passes over the polygon
    // folder.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(150);
    connect(m_refreshTimer, &QTimer::timeout, this, &PolygonClipDialog::buildClipPlan);
    connect(m_grids, &GridSelectionWidget::selectionChanged, this, &PolygonClipDialog::schedulePlanRefresh);
    for (QLineEdit* edit : {m_polygonEdit, m_outputEdit, m_polygonPatternEdit, m_inputPatternEdit, m_replacementEdit})
        connect(edit, &QLineEdit::textChanged, this, &PolygonClipDialog::schedulePlanRefresh);
    connect(m_folderPerOutputCheck, &QCheckBox::toggled, this, &PolygonClipDialog::schedulePlanRefresh);
    // The replacement text matters only while spaces are replaced, so the edit follows the box;
    // the names change either way and need a refresh.
    connect(m_replaceSpacesCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_replacementEdit->setEnabled(on);
        schedulePlanRefresh();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &PolygonClipDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PolygonClipDialog::reject);
    connect(fileButton, &QPushButton::clicked, this, &PolygonClipDialog::browsePolygonFile);
    connect(folderButton, &QPushButton::clicked, this, &PolygonClipDialog::browsePolygonFolder);
    connect(outputButton, &QPushButton::clicked, this, &PolygonClipDialog::browseOutputFolder);
}

// Prepares the dialog for one use and leaves it with a finished preview, so promptSelection() can
// show it right away.
void PolygonClipDialog::setOptions(const Setup& setup)
{
    // Stored first, because settingsKey() and namingOptions() read it further down.
    m_setup = setup;
    m_grids->setAvailableGrids(setup.sourceGrids, {});
    resize(1000, 820);
    if (singleInput()) {
        showSingleInput();
    } else {
        // The text is set silently, since the plan is built at the end of this method anyway.
        const QSignalBlocker blocker(m_outputEdit);
        m_outputEdit->setText(nativeName(setup.workingFolder));
    }
    loadSettings();
    // Filling the widgets may have started the timer, for instance through the space options,
    // which loadSettings() sets without blocking signals. Stopping it avoids a second build right
    // after this one.
    m_refreshTimer->stop();
    buildClipPlan();
}

// Gives nothing when the dialog is cancelled. Otherwise the plans are the ones accept() built
// last, so they are copied and not computed again.
std::optional<PolygonClipDialog::Selection> PolygonClipDialog::promptSelection()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Selection selection;
    const QString polygon = m_polygonEdit->text().trimmed();
    // The path is brought to forward slashes and cleaned: on Windows "C:\data\polys\" becomes
    // "C:/data/polys". A blank field stays an empty string.
    selection.polygonInput = polygon.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(polygon));
    selection.naming = namingOptions();
    selection.plan = m_plan;
    selection.textPlan = m_textPlan;
    return selection;
}

// Reads the naming widgets as they stand; the plan, the displayed paths and the final Selection
// all go through here, so they cannot disagree on the rules.
PolygonClipDialog::Options PolygonClipDialog::namingOptions() const
{
    Options options;
    const QString output = m_outputEdit->text().trimmed();
    options.outputFolder =
        output.isEmpty() ? m_setup.workingFolder : QDir::cleanPath(QDir::fromNativeSeparators(output));
    // The patterns are not trimmed, because a leading or trailing space can be part of a regular
    // expression.
    options.polygonPattern = m_polygonPatternEdit->text();
    options.inputPattern = m_inputPatternEdit->text();
    options.folderPerOutput = m_folderPerOutputCheck->isChecked();
    options.replaceSpaces = m_replaceSpacesCheck->isChecked();
    // Passed on even when replacing is off, with replaceSpaces beside it to tell. Empty is a valid
    // value and means that spaces are removed.
    options.spaceReplacement = m_replacementEdit->text();
    return options;
}

// Shortens paths below the output folder and shows others in full. With the folder /out,
// /out/A/x.nc is shown as A/x.nc, while /data/x.nc would become ../data/x.nc and is therefore
// given whole.
QString PolygonClipDialog::displayPath(const QString& path) const
{
    const QString relative = QDir(namingOptions().outputFolder).relativeFilePath(path);
    return nativeName(relative.startsWith(QLatin1String("..")) ? path : relative);
}

// Callers that set their own settingsGroup keep separate preferences; without one, "polygonPath"
// is stored as "polygonClip/polygonPath".
QString PolygonClipDialog::settingsKey(const char* key) const
{
    const QString group = m_setup.settingsGroup.isEmpty() ? QStringLiteral("polygonClip") : m_setup.settingsGroup;
    return group + QLatin1Char('/') + QLatin1String(key);
}

// Restores the project's last choices. The output folder is not among them: it comes from the
// setup each time. Keys and fallbacks here must be kept in line with saveSettings().
void PolygonClipDialog::loadSettings()
{
    settings::SettingsIO& io = settings::AppSettings::instance().io();
    const auto text = [&](const char* key, const QString& fallback) {
        return io.value(settings::Scope::Project, settingsKey(key), fallback).toString();
    };
    const auto flag = [&](const char* key) { return io.value(settings::Scope::Project, settingsKey(key), false).toBool(); };
    {
        // The blockers keep these four widgets from scheduling a refresh and end with the inner
        // scope.
        const QSignalBlocker a(m_polygonEdit), b(m_polygonPatternEdit), c(m_inputPatternEdit), d(m_folderPerOutputCheck);
        m_polygonEdit->setText(text("polygonPath", QString()));
        // The fallback pattern matches the whole name, so without stored settings names are taken
        // over unshortened.
        m_polygonPatternEdit->setText(text("polygonPattern", QStringLiteral(".*")));
        m_inputPatternEdit->setText(text("inputPattern", QStringLiteral(".*")));
        m_folderPerOutputCheck->setChecked(flag("folderPerOutput"));
    }
    m_replaceSpacesCheck->setChecked(flag("replaceSpaces"));
    // Set explicitly because toggled is not emitted when the stored value equals the current
    // state, and the handler would then not run.
    m_replacementEdit->setEnabled(m_replaceSpacesCheck->isChecked());
    m_replacementEdit->setText(text("spaceReplacement", QStringLiteral("_")));
}

// Stores the same keys that loadSettings() reads, in project scope. It runs only once the user has
// confirmed, so a cancelled dialog leaves the stored choices alone.
void PolygonClipDialog::saveSettings()
{
    settings::AppSettings& app = settings::AppSettings::instance();
    settings::SettingsIO& io = app.io();
    io.setValue(settings::Scope::Project, settingsKey("polygonPath"), m_polygonEdit->text().trimmed());
    io.setValue(settings::Scope::Project, settingsKey("polygonPattern"), m_polygonPatternEdit->text());
    io.setValue(settings::Scope::Project, settingsKey("inputPattern"), m_inputPatternEdit->text());
    io.setValue(settings::Scope::Project, settingsKey("folderPerOutput"), m_folderPerOutputCheck->isChecked());
    io.setValue(settings::Scope::Project, settingsKey("replaceSpaces"), m_replaceSpacesCheck->isChecked());
    io.setValue(settings::Scope::Project, settingsKey("spaceReplacement"), m_replacementEdit->text());
    app.save();
    // The status is checked once, after save(), and not per value. A failure only warns: the run
    // goes on with the options held in the widgets.
    if (io.projectStatus() != QSettings::NoError)
        QMessageBox::warning(parentWidget(), windowTitle(),
                             QStringLiteral("Clipping preferences could not be saved. The selected options will still "
                                            "be used for this run."));
}

void PolygonClipDialog::schedulePlanRefresh()
{
    m_refreshTimer->start();
}

// Turns the current widget state into a plan, a preview and a verdict. The enabled state of the
// Process button is the result that accept() relies on, so every path through here has to set it.
void PolygonClipDialog::buildClipPlan()
{
    namespace pc = processing::polygonclip;
    const Options options = namingOptions();
    // Cleared before the lookup, so a message from the previous pass cannot linger when this one
    // has nothing to report.
    m_discoveryMessage.clear();
    const QStringList polygons = pc::resolvePolygonFiles(m_polygonEdit->text().trimmed(), &m_discoveryMessage);
    // A single input has its own plan and preview; the raster part below is skipped, and Process
    // depends only on the issues returned.
    if (singleInput()) {
        const QStringList issues = buildTextClipPreview(polygons);
        m_processButton->setEnabled(issues.isEmpty());
        return;
    }
    // The current time goes into every build, so the rebuild in accept() is the one that fixes the
    // timestamp of the run.
    m_plan = pc::buildRasterClipPlan(m_grids->selectedGrids(), polygons, options, QDateTime::currentDateTime());
    // Without sources this is an empty source with no pairs, which keeps the report and log rows
    // out of the preview further down.
    m_firstSource = m_plan.sources.isEmpty() ? pc::RasterClipSource() : m_plan.sources.first();
    QStringList issues = m_plan.errors;
    if (!m_discoveryMessage.trimmed().isEmpty()) {
        // The message from the lookup says why no polygons were found and replaces the general
        // line. The removal compares whole strings, so this text must equal the plan's error word
        // for word.
        issues.removeAll(QStringLiteral("No polygon files selected."));
        issues.prepend(m_discoveryMessage);
    }

    // Painting is off while the tree is refilled, so the user does not see it empty and growing.
    // It has to be switched on again after the last row.
    m_preview->setUpdatesEnabled(false);
    m_preview->clear();
    // Sidecars count as files but not as pairs: one pair with two sidecars adds 1 to `pairs` and 3
    // to `files`. The report and log rows are in neither.
    int pairs = 0;
    int files = 0;
    // Notes are appended to the second column, so a row can carry several, while the colour is
    // simply the one set last.
    const auto mark = [](QTreeWidgetItem* item, const QColor& colour, const QString& note) {
        item->setForeground(0, QBrush(colour));
        item->setText(1, item->text(1) + note);
    };
    for (const pc::RasterClipSource& source : m_plan.sources) {
        // Passing the tree or a parent row to the constructor gives it ownership, so clear() at
        // the next pass deletes these items.
        auto* top = new QTreeWidgetItem(m_preview, {QFileInfo(source.inputPath).fileName(), QStringLiteral("Source grid")});
        top->setToolTip(0, nativeName(source.inputPath));
        for (const pc::RasterClipPair& pair : source.pairs) {
            auto* row = new QTreeWidgetItem(top, {displayPath(pair.outputPath),
                                                  QStringLiteral("%1 inside %2")
                                                      .arg(QFileInfo(pair.polygonPath).fileName(),
                                                           QFileInfo(source.inputPath).fileName())});
            row->setToolTip(0, nativeName(pair.outputPath));
            if (pair.outputExists)
                mark(row, kOverwriteColour, QStringLiteral("  (exists - will overwrite)"));
            // Comes after the overwrite mark: a row with both conditions shows both notes but
            // takes the mismatch colour. The mark alone does not disable Process; only the issues
            // do.
            if (!pair.polygonName.matched || !source.inputName.matched)
                mark(row, kMismatchColour, QStringLiteral("  (regex did not match)"));
            for (const pc::SidecarCopy& sidecar : pair.sidecars) {
                auto* side = new QTreeWidgetItem(row, {displayPath(sidecar.targetPath),
                                                       QStringLiteral("Regenerated spatial data/metadata (if required)")});
                side->setToolTip(0, nativeName(sidecar.targetPath));
                if (sidecar.targetExists)
                    mark(side, kOverwriteColour, QStringLiteral("  (exists - will overwrite)"));
                ++files;
            }
            ++pairs;
            ++files;
        }
    }
    // The report and log are listed once, from the first source, as top-level rows and not under a
    // grid. They are left out if that source has no pairs.
    if (!m_firstSource.pairs.isEmpty()) {
        auto* report = new QTreeWidgetItem(m_preview, {displayPath(m_firstSource.reportPath),
                                                       QStringLiteral("run parameters (timestamp set on Process)")});
        report->setToolTip(0, nativeName(m_firstSource.reportPath));
        auto* log = new QTreeWidgetItem(m_preview, {displayPath(m_firstSource.logPath),
                                                    QStringLiteral("run log (timestamp set on Process)")});
        log->setToolTip(0, nativeName(m_firstSource.logPath));
    }
    m_preview->expandAll();
    m_preview->setUpdatesEnabled(true);

    // Issues take the place of the summary, so the user sees either what is wrong or what will be
    // written.
    if (!issues.isEmpty()) {
        showPlanIssues(issues);
    } else {
        // Two grids and three polygon files that all overlap, without sidecars, read "2 grid(s), 3
        // polygon file(s) -> 6 output pair(s) -> 6 output file(s)".
        const int polygonCount = int(polygons.size());
        QString status = QStringLiteral("%1 grid(s), %2 polygon file(s) -> %3 output pair(s)")
                             .arg(m_plan.sources.size())
                             .arg(polygonCount)
                             .arg(pairs);
        status += QStringLiteral(" -> %1 output file(s)").arg(files);
        const QStringList existing = m_plan.existingOutputs();
        if (!existing.isEmpty())
            status += QStringLiteral(", %1 will be overwritten").arg(existing.size());
        m_statusLabel->setText(status);
        // The empty style sheet matters too: it takes away the overwrite colour left by an earlier
        // pass.
        m_statusLabel->setStyleSheet(existing.isEmpty() ? QString()
                                                        : QStringLiteral("color: %1;").arg(kOverwriteColour.name()));
    }
    // No sources means nothing to do, so Process stays off even when no issue was reported.
    m_processButton->setEnabled(issues.isEmpty() && !m_plan.sources.isEmpty());
}

// Final check before the dialog closes. Each early return leaves it open with the user's input
// intact.
void PolygonClipDialog::accept()
{
    // A change made in the last 150 ms may not be in the plan yet. The pending refresh is dropped
    // and the plan built here, so the checks below and the caller see the present input.
    m_refreshTimer->stop();
    buildClipPlan();
    if (!m_processButton->isEnabled())
        return;
    // Each mode fills its own plan, so the overwrite question must look at the one that belongs to
    // the current mode.
    const QStringList existing = singleInput() ? m_textPlan.existingOutputs() : m_plan.existingOutputs();
    if (!existing.isEmpty()) {
        QStringList listed;
        // At most four paths are spelled out to keep the box small: with six existing files it
        // lists four and then "... and 2 more".
        for (const QString& path : existing.mid(0, 4))
            listed << nativeName(path);
        if (existing.size() > 4)
            listed << QStringLiteral("... and %1 more").arg(existing.size() - 4);
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            QStringLiteral("%1 output file(s) already exist and will be overwritten:\n\n%2\n\nContinue?")
                .arg(existing.size())
                .arg(listed.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Saved before the base class closes the dialog, and only after the overwrite question, so a
    // declined run stores nothing.
    saveSettings();
    QDialog::accept();
}

// Starts from the present entry, or from the working folder if the field is blank. Setting the
// text emits textChanged, which schedules the refresh; a cancelled file dialog returns an empty
// name and leaves the field alone.
void PolygonClipDialog::browsePolygonFile()
{
    QString start = m_polygonEdit->text().trimmed();
    if (start.isEmpty())
        start = m_setup.workingFolder;
    const QString file = filedialogs::getOpenFileNameNative(this, QStringLiteral("Select polygon file"), start,
                                                            processing::polygonclip::polygonFileDialogFilter());
    if (!file.isEmpty())
        m_polygonEdit->setText(nativeName(file));
}

// Fills the same field as browsePolygonFile(), so a folder replaces a chosen file and the other
// way round; resolvePolygonFiles() is given whichever is there.
void PolygonClipDialog::browsePolygonFolder()
{
    QString start = m_polygonEdit->text().trimmed();
    if (start.isEmpty())
        start = m_setup.workingFolder;
    const QString folder = filedialogs::getExistingDirectoryNative(this, QStringLiteral("Select folder of polygon files"),
                                                                   start, QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_polygonEdit->setText(nativeName(folder));
}

// Starts from the field's text as it stands. A new folder changes the output paths and also the
// base that displayPath() shortens them against, so the refresh redraws the whole preview.
void PolygonClipDialog::browseOutputFolder()
{
    const QString folder = filedialogs::getExistingDirectoryNative(this, QStringLiteral("Select output folder"),
                                                                   m_outputEdit->text().trimmed(),
                                                                   QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_outputEdit->setText(nativeName(folder));
}

}  // namespace ui
