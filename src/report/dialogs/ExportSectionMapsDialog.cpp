/*
 * Exports one PNG or PDF page per selected line, and lets the user choose, generate or edit the
 * layout JSON that shapes those pages. The path in the layout field is the shared state: saving a
 * layout or a save from the designer updates it, and both the designer launch and the export load
 * the layout through it. An export first settles layout, lines and file names, then renders page
 * by page on the calling thread and hands each picture to a batch writer. Generating from a
 * template pairs the template's profiles with the project's profile rows, adapts the layout and
 * ends in the same checked save as the default layout.
 */
#include "report/dialogs/ExportSectionMapsDialog.h"

#include "core/Paths.h"
#include "report/DefaultLayouts.h"
#include "report/LayoutFile.h"
#include "report/LayoutJsonChecks.h"
#include "report/LayoutTemplate.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/SectionMapRenderer.h"
#include "ui/common/widgets/InformationBox.h"
#include "web/LayoutDesignerBridge.h"
#include "web/LayoutDesignerLaunch.h"
#include "views/ProfileRowSettings.h"
#include "web/widgets/LayoutFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QSet>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// 512 MiB (512 * 1024 * 1024), handed to the batch writer in exportMaps. The tooltip of the
// workers field states the same figure as text, so change both together.
constexpr qint64 kPendingImageBudget = 536870912;
// Zero means the machine's real count is used. The value is read while the dialog is being
// constructed, so a test has to set it before creating the dialog.
int g_processorCountForTests = 0;

// The result is at least 1, which keeps the range of the workers field valid (its minimum is 1)
// whatever the source reports.
int processorCount()
{
    const int count = g_processorCountForTests > 0 ? g_processorCountForTests : QThread::idealThreadCount();
    return std::max(1, count);
}

// Reads a layout or template document: the open failure, the size cap and the parse each give
// their own message.
bool readJsonObjectFile(const QString& path, const QString& openMessage, const QString& invalidMessage,
                        QJsonObject* object, QString* error)
{
    // This first open serves the error text and an early size check; the bytes themselves come
    // from readLayoutFileBytes below, after this handle is closed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = openMessage.arg(file.errorString());
        return false;
    }
    const QString tooLarge = QObject::tr("Layout JSON exceeds 32 MB.");
    if (file.size() > kMaxLayoutFileBytes) {
        *error = tooLarge;
        return false;
    }
    file.close();
    QByteArray bytes;
    QString readError;
    // The two causes are told apart by comparing message text. The size message passes through as
    // it is, while other read errors are wrapped in the caller's open message. Rewording the size
    // message on one side alone would make it appear wrapped.
    if (!readLayoutFileBytes(path, &bytes, &readError)) {
        *error = readError == tooLarge ? tooLarge : openMessage.arg(readError);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON is not enough: a file holding [1, 2] parses without error but has no object at
    // the top, so the detail text is chosen by which of the two conditions failed.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString detail = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QObject::tr("the top level is not an object");
        *error = invalidMessage.arg(detail);
        return false;
    }
    *object = document.object();
    return true;
}

// Keeps file order, because the position in this list is the index used by the profile mapping. A
// missing "items" member gives an empty list, and entries that are not objects turn into empty
// objects, which the type test drops.
QList<QJsonObject> profileItems(const QJsonObject& layout)
{
    QList<QJsonObject> items;
    for (const QJsonValue& value : layout.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("type")) == QLatin1String("profile"))
            items.append(item);
    }
    return items;
}

// A quick look at the contract name and the two containers, enough to reject an unrelated JSON
// file before the mapping dialog opens. It does not check the items or the page values.
bool isMillimetreLayout(const QJsonObject& layout)
{
    return layout.value(QStringLiteral("contract")) == QLatin1String("tessaron-layout")
           && layout.value(QStringLiteral("items")).isArray() && layout.value(QStringLiteral("page")).isObject();
}

}  // namespace

void ExportSectionMapsDialog::setProcessorCountForTests(int count)
{
    g_processorCountForTests = count;
}

// Reduces plain numbered labels to their digits and keeps leading zeros: "Line_012" and "L012"
// both give "012". Other labels keep their text with characters unfit for file names replaced, so
// "A/B:1" gives "A_B_1". Different labels can therefore share a stem, which exportMaps checks for.
QString sectionMapFileStem(const QString& label)
{
    static const QRegularExpression numbered(QStringLiteral("^(?:Line[_\\s]*|L)?(\\d+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
    const QString trimmed = label.trimmed();
    const QRegularExpressionMatch match = numbered.match(trimmed);
    // An unmatched label is used untrimmed here and trimmed after the replacement, so a leading
    // tab becomes an underscore while leading spaces are removed.
    QString stem = match.hasMatch() ? match.captured(1) : label;
    stem.replace(unsafe, QStringLiteral("_"));
    return stem.trimmed();
}

// An empty defaultLayout is replaced by a generated one, so m_defaultLayout can later serve as the
// fallback layout, the source of the initial scale and the list of current profile rows. The order
// of lines is kept in m_lines and decides the export order.
ExportSectionMapsDialog::ExportSectionMapsDialog(const QList<LineSelectionEntry>& lines,
                                                 const QStringList& preselectedIds, const QString& projectFolder,
                                                 RenderLine renderLine, QWidget* parent,
                                                 const QJsonObject& defaultLayout, const QJsonObject& designerContext)
    : QDialog(parent),
      m_lines(lines),
      m_renderLine(std::move(renderLine)),
      m_defaultLayout(defaultLayout.isEmpty() ? generateDefaultSectionMapLayout({}, false) : defaultLayout),
      m_designerContext(designerContext),
      m_projectFolder(projectFolder),
      m_defaultLayoutPath(QDir(projectFolder).filePath(QStringLiteral("tessaron-layout.json")))
{
    setWindowTitle(tr("Export Layout"));
    resize(760, 580);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto* layoutRow = new QHBoxLayout;
    // The file at this path need not exist yet; loadLayoutJson then uses the layout held in
    // memory.
    m_layoutPathEdit = new QLineEdit(m_defaultLayoutPath, this);
    m_layoutPathEdit->setObjectName(QStringLiteral("sectionMapLayoutPath"));
    auto* layoutBrowse = new QPushButton(tr("Browse..."), this);
    auto* designer = new QPushButton(tr("Designer"), this);
    designer->setObjectName(QStringLiteral("sectionMapDesigner"));
    layoutRow->addWidget(m_layoutPathEdit, 1);
    layoutRow->addWidget(layoutBrowse);
    layoutRow->addWidget(designer);
    form->addRow(tr("Layout JSON"), layoutRow);

    auto* generateRow = new QHBoxLayout;
    auto* generateDefault = new QPushButton(tr("Generate default layout..."), this);
    generateDefault->setObjectName(QStringLiteral("sectionMapGenerateDefault"));
    auto* generateTemplate = new QPushButton(tr("Generate from template..."), this);
    generateTemplate->setObjectName(QStringLiteral("sectionMapGenerateFromTemplate"));
    generateRow->addWidget(generateDefault);
    generateRow->addWidget(generateTemplate);
    generateRow->addStretch();
    form->addRow(tr("Generate layout"), generateRow);

    auto* outputRow = new QHBoxLayout;
    m_outputFolderEdit = new QLineEdit(QDir(projectFolder).filePath(QStringLiteral("section_maps")), this);
    m_outputFolderEdit->setObjectName(QStringLiteral("sectionMapOutputPath"));
    auto* outputBrowse = new QPushButton(tr("Browse..."), this);
    outputRow->addWidget(m_outputFolderEdit, 1);
    outputRow->addWidget(outputBrowse);
    form->addRow(tr("Output folder"), outputRow);

    auto* formatRow = new QHBoxLayout;
    auto* pngButton = new QRadioButton(tr("PNG"), this);
    m_pdfButton = new QRadioButton(tr("PDF"), this);
    m_pdfButton->setObjectName(QStringLiteral("sectionMapPdf"));
    pngButton->setChecked(true);
    formatRow->addWidget(pngButton);
    formatRow->addWidget(m_pdfButton);
    formatRow->addStretch();
    form->addRow(tr("Format"), formatRow);

    const QString lcmKey = QStringLiteral("lcmSourceDescription");
    // The row appears when the designer context carries the key at all, even if its text is empty.
    if (m_designerContext.contains(lcmKey)) {
        auto* source = new QLabel(m_designerContext.value(lcmKey).toString(), this);
        source->setWordWrap(true);
        source->setObjectName(QStringLiteral("sectionMapLcmSource"));
        form->addRow(tr("Line context background snapshot"), source);
    }

    const int processors = processorCount();
    m_workersSpin = new QSpinBox(this);
    m_workersSpin->setObjectName(QStringLiteral("sectionMapWorkers"));
    m_workersSpin->setRange(1, processors);
    // Starts at no more than 8 workers although the range goes up to the processor count: 16
    // processors give a range of 1 to 16 and a start of 8, while 4 processors start at 4.
    m_workersSpin->setValue(std::min(processors, 8));
    m_workersSpin->setToolTip(
        tr("Parallel PNG compression and file writes. Plot rendering stays on the GUI thread; PDF export is "
           "sequential. Pending images share a 512 MiB memory budget. Maximum: %1, based on available logical "
           "processors.")
            .arg(processors));
    form->addRow(tr("PNG write workers"), m_workersSpin);

    auto* scaleRow = new QHBoxLayout;
    m_widthModeCombo = new QComboBox(this);
    m_widthModeCombo->setObjectName(QStringLiteral("sectionMapWidthMode"));
    // The order of these entries is a contract: buildExportLayout and the visibility handler of
    // the scale field go by index, 1 for the override and 2 for the fixed width.
    m_widthModeCombo->addItems({tr("From layout JSON"), tr("Override layout scale"), tr("Fixed image width")});
    m_scaleSpin = new QDoubleSpinBox(this);
    m_scaleSpin->setObjectName(QStringLiteral("sectionMapScale"));
    m_scaleSpin->setRange(1, 100000000);
    m_scaleSpin->setDecimals(0);
    m_scaleSpin->setPrefix(QStringLiteral("1:"));
    // A missing page or scale reads as 0, which counts as unscaled and makes the field start at
    // 1:10000. A layout with horizontalScale 25000 starts at 1:25000.
    const double pageScale =
        m_defaultLayout.value(QStringLiteral("page")).toObject().value(QStringLiteral("horizontalScale")).toDouble();
    m_scaleSpin->setValue(pageScale > 0.0 ? pageScale : 10000.0);
    // Set by hand to match the combo's initial index 0, since the handler that toggles visibility
    // is connected later and runs on changes alone.
    m_scaleSpin->setVisible(false);
    scaleRow->addWidget(m_widthModeCombo);
    scaleRow->addWidget(m_scaleSpin);
    scaleRow->addStretch();
    form->addRow(tr("Horizontal scale"), scaleRow);

    auto* help = new QLabel(
        tr("Generate a layout from current project settings, or use Designer to edit it in your browser. Save writes "
           "directly to the selected layout; Save As asks where to save a copy. Keep this dialog open while "
           "editing. Scaled layouts use along-line distance from projected map coordinates in metres. PDF uses a "
           "custom-sized vector page (embedded logos remain images). Component line styles and station decimation "
           "are kept in the layout file and are not applied when a page is exported."),
        this);
    help->setWordWrap(true);
    layout->addWidget(help);

    m_lineSelection = new LineSelectionWidget(this);
    m_lineSelection->setLines(lines, preselectedIds);
    layout->addWidget(m_lineSelection, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_exportButton = buttons->addButton(tr("Export"), QDialogButtonBox::ActionRole);
    m_exportButton->setObjectName(QStringLiteral("sectionMapExportButton"));
    // The preselection was applied before selectionChanged is connected, so the starting state of
    // the button has to be set here.
    m_exportButton->setEnabled(m_lineSelection->hasSelection());
    layout->addWidget(buttons);

    connect(designer, &QPushButton::clicked, this, &ExportSectionMapsDialog::launchDesigner);
    connect(layoutBrowse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Select Layout JSON"), m_projectFolder,
                                                          tr("JSON files (*.json)"));
        if (!path.isEmpty())
            m_layoutPathEdit->setText(path);
    });
    connect(outputBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Output Folder"), m_outputFolderEdit->text(),
                                                                 QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            m_outputFolderEdit->setText(folder);
    });
    // The worker count has no effect on PDF pages, so the field is disabled while PDF is chosen.
    // It starts enabled because PNG was checked earlier.
    connect(m_pdfButton, &QRadioButton::toggled, this, [this](bool pdf) { m_workersSpin->setEnabled(!pdf); });
    connect(m_widthModeCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_scaleSpin->setVisible(index == 1); });
    connect(m_lineSelection, &LineSelectionWidget::selectionChanged, this,
            [this] { m_exportButton->setEnabled(m_lineSelection->hasSelection()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(generateDefault, &QPushButton::clicked, this, &ExportSectionMapsDialog::saveDefaultLayout);
    connect(generateTemplate, &QPushButton::clicked, this, &ExportSectionMapsDialog::generateFromTemplate);
    connect(m_exportButton, &QPushButton::clicked, this, &ExportSectionMapsDialog::exportMaps);
}

ExportSectionMapsDialog::~ExportSectionMapsDialog() = default;

QString ExportSectionMapsDialog::layoutPath() const
{
    return m_layoutPathEdit->text().trimmed();
}

// Every question and warning raised by this class's own methods goes through here, so a hook can
// answer in place of a modal box. The hook receives an empty folder and is not given the title; an
// empty title falls back to the window title.
QMessageBox::StandardButton ExportSectionMapsDialog::message(QMessageBox::Icon icon, const QString& text,
                                                             QMessageBox::StandardButtons buttons,
                                                             const QString& title)
{
    if (m_messageHook)
        return m_messageHook(icon, text, buttons, QString());
    QMessageBox box(icon, title.isEmpty() ? windowTitle() : title, text, buttons, this);
    return QMessageBox::StandardButton(box.exec());
}

// The hook's fourth argument carries the folder here, which lets its receiver see whether a folder
// would have been offered to the user.
void ExportSectionMapsDialog::showSummary(const QString& text, const QString& folder)
{
    if (m_messageHook) {
        m_messageHook(QMessageBox::Information, text, QMessageBox::Ok, folder);
        return;
    }
    showInformationWithExplorerButton(this, windowTitle(), text, folder);
}

QString ExportSectionMapsDialog::chooseTemplatePath()
{
    return QFileDialog::getOpenFileName(this, tr("Select Source Layout Template"),
                                        QFileInfo(m_defaultLayoutPath).absolutePath(), tr("JSON files (*.json)"));
}

QString ExportSectionMapsDialog::chooseLayoutSavePath(const QString& caption)
{
    return QFileDialog::getSaveFileName(this, caption, m_defaultLayoutPath, tr("JSON files (*.json)"));
}

// Success means that the text is a JSON object, not that it is a valid layout; callers check that
// themselves.
bool ExportSectionMapsDialog::loadLayoutJson(QJsonObject* layout, QString* error) const
{
    const QString path = layoutPath();
    // The in-memory default stands in when the field still holds exactly the default path and no
    // file is there. Once a file exists at that path its content wins, and any other missing path
    // is reported as an open error.
    if (path == m_defaultLayoutPath && !QFileInfo::exists(path)) {
        *layout = m_defaultLayout;
        return true;
    }
    return readJsonObjectFile(path, tr("Cannot open layout: %1"), tr("Invalid layout JSON: %1"), layout, error);
}

// Shared end of both generate actions. The layout is checked before the user is asked for a
// destination, so a faulty one is never written. An empty sourcePath means there is no template to
// protect from being overwritten.
void ExportSectionMapsDialog::saveLayoutAs(const QJsonObject& layout, const QString& caption,
                                           const QString& sourcePath)
{
    QString error;
    SectionMapLayout parsed;
    if (!parseSectionMapLayout(layout, &parsed, &error)) {
        message(QMessageBox::Warning, error);
        return;
    }
    const QString destination = chooseLayoutSavePath(caption);
    if (destination.isEmpty())
        return;
    if (!sourcePath.isEmpty() && core::samePath(sourcePath, destination)) {
        message(QMessageBox::Warning, tr("Choose a different destination. The source template will not be overwritten."));
        return;
    }
    platform::SafeFile file(destination);
    const QByteArray bytes = QJsonDocument(layout).toJson(QJsonDocument::Indented);
    // The chain stops at the first failure, so commit is reached only after the whole byte count
    // was accepted. A short write counts as a failure like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        message(QMessageBox::Critical, tr("Cannot save layout: %1").arg(file.errorString()));
        return;
    }
    // From here on the designer and the export load the saved file, because both read the path
    // from this field.
    m_layoutPathEdit->setText(destination);
}

void ExportSectionMapsDialog::saveDefaultLayout()
{
    saveLayoutAs(m_defaultLayout, tr("Save Default Layout"), QString());
}

void ExportSectionMapsDialog::launchDesigner()
{
    QJsonObject layout;
    QString error;
    if (!loadLayoutJson(&layout, &error)) {
        message(QMessageBox::Warning, error);
        return;
    }
    const QString path = layoutPath();
    // Works on a copy, so that theme and path reflect this launch and m_designerContext keeps the
    // values it was constructed with.
    QJsonObject context = m_designerContext;
    context.insert(QStringLiteral("theme"), designerThemeFromPalette(QApplication::palette()));
    context.insert(QStringLiteral("layoutPath"), path);
    context.insert(QStringLiteral("layoutName"), QFileInfo(path).fileName());
    // loadLayoutJson accepts any JSON object, so the schema check happens here, before the bridge
    // is started with the layout.
    if (!validateJsonAgainstSchema(layout, embeddedLayoutSchema(), &error, QStringLiteral("layout"))) {
        message(QMessageBox::Warning, error);
        return;
    }
    // One bridge is created on first use and reused by later launches. Connecting inside this
    // branch keeps repeated clicks from stacking up handlers for the same signal.
    if (!m_designerBridge) {
        m_designerBridge = new LayoutDesignerBridge(this, layoutFileDialog(this));
        connect(m_designerBridge, &LayoutDesignerBridge::layoutPathChanged, this,
                [this](const QString& saved) { m_layoutPathEdit->setText(saved); });
    }
    const auto browserEnded = [this](const BrowserFallback& fallback) {
        message(fallback.opened ? QMessageBox::Information : QMessageBox::Warning, fallback.message);
    };
    // The order matters: the bridge's url is asked for only after start has succeeded. Whichever
    // step fails leaves its text in error for the one warning.
    if (!m_designerBridge->start(layout, context, path, &error)
        || !openLayoutDesigner(layout, &error, context, m_designerBridge->url(), this, browserEnded))
        message(QMessageBox::Warning, error);
}

// Applies the width mode to the loaded JSON before parsing, so that the parser checks the
// overridden value too. The layout file on disk is not changed.
bool ExportSectionMapsDialog::buildExportLayout(SectionMapLayout* layout, QString* error) const
{
    QJsonObject json;
    if (!loadLayoutJson(&json, error))
        return false;
    const int mode = m_widthModeCombo->currentIndex();
    if (mode == 1 || mode == 2) {
        QJsonObject page = json.value(QStringLiteral("page")).toObject();
        // Mode 2 writes 0, which means not scaled: a file with horizontalScale 5000 is then
        // exported at its own page width. Mode 0 leaves the file's value alone.
        page.insert(QStringLiteral("horizontalScale"), mode == 1 ? m_scaleSpin->value() : 0.0);
        // The page taken out above is a copy, so the change takes effect only when it is put back.
        json.insert(QStringLiteral("page"), page);
    }
    return parseSectionMapLayout(json, layout, error);
}

// Everything that can be refused or needs an answer is settled before the first page is drawn:
// layout, background source, selection, folder, duplicate names and overwriting. After that a
// failing line is noted and the batch goes on.
void ExportSectionMapsDialog::exportMaps()
{
    // The progress dialog turns the event loop: a second click must not start a second run.
    if (m_exporting)
        return;
    m_exporting = true;
    // Clears the flag on every way out, including the many early returns; a flag left set would
    // block further exports for as long as the dialog lives.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_exporting};

    SectionMapLayout layout;
    QString error;
    if (!buildExportLayout(&layout, &error) || !validateScaledLayout(layout, &error)) {
        message(QMessageBox::Warning, error);
        return;
    }
    const QString lcmError = m_designerContext.value(QStringLiteral("lcmSourceError")).toString();
    // One line context map that needs its background stops the whole export if the source has an
    // error. An item with no "background" option counts as needing it, since a missing value
    // differs from "None".
    for (const SectionMapLayoutItem& item : layout.items) {
        if (item.type == QLatin1String("linecontextmap")
            && item.options.value(QStringLiteral("background")) != QLatin1String("None") && !lcmError.isEmpty()) {
            message(QMessageBox::Warning, lcmError);
            return;
        }
    }
    const bool pdf = m_pdfButton->isChecked();
    // A PNG is a raster at the page's own pixels: drawing the section's cells as one image gives
    // the same picture at a fraction of the cost.
    if (!pdf) {
        // Changes the parsed copy that is passed to the renderer for each line, so the option does
        // not reach the layout file.
        for (SectionMapLayoutItem& item : layout.items) {
            if (item.type == QLatin1String("section"))
                item.options.insert(QStringLiteral("rasterCells"), true);
        }
    }
    const QString extension = pdf ? QStringLiteral("pdf") : QStringLiteral("png");
    const int workers = m_workersSpin->value();
    // Every selected line, also those the filter hides, in the project's order.
    const QStringList selectedIds = m_lineSelection->allSelectedLineIds();
    // The set answers membership, while the loop over m_lines supplies the order and the full
    // entries.
    const QSet<QString> selected(selectedIds.cbegin(), selectedIds.cend());
    QList<LineSelectionEntry> lines;
    for (const LineSelectionEntry& entry : m_lines) {
        if (selected.contains(entry.id))
            lines.append(entry);
    }
    const QString folderText = m_outputFolderEdit->text().trimmed();
    if (lines.isEmpty() || folderText.isEmpty()) {
        message(QMessageBox::Warning, tr("Select lines and an output folder."));
        return;
    }
    QDir folder(folderText);
    // Creates the folder itself together with missing parents, and succeeds when it already
    // exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        message(QMessageBox::Critical, tr("Cannot create the output folder."));
        return;
    }
    QStringList paths;
    QSet<QString> names;
    int existing = 0;
    for (const LineSelectionEntry& line : lines) {
        const QString label = line.label.trimmed().isEmpty() ? line.id : line.label.trimmed();
        const QString stem = sectionMapFileStem(label);
        // Both values go in through one arg call, so a label containing "%2" stays literal and is
        // not filled with the extension.
        const QString path = folder.filePath(QStringLiteral("Line_%1.%2").arg(stem, extension));
        // Names compare as this file system does: case-sensitively.
        const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (names.contains(key)) {
            message(QMessageBox::Warning, tr("Selected line labels produce duplicate filenames: %1").arg(stem));
            return;
        }
        names.insert(key);
        paths.append(path);
        if (QFileInfo::exists(path))
            ++existing;
    }
    // Asked once for the whole batch. Closing the box counts as a no, as does any answer other
    // than Yes.
    if (existing > 0
        && message(QMessageBox::Question,
                   tr("Overwrite %1 existing %2 file(s)?").arg(existing).arg(extension.toUpper()),
                   QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    QProgressDialog progress(tr("Exporting section maps..."), tr("Cancel"), 0, int(lines.size()), this);
    progress.setObjectName(QStringLiteral("sectionMapExportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // The dialog must not close or reset itself on progress alone; it also covers the final wait
    // for the writer and is closed explicitly afterwards.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();
    // The callbacks hold a guarded pointer, so a destroyed progress dialog reads as cancelled and
    // is not dereferenced.
    QPointer<QProgressDialog> watched(&progress);
    const std::function<bool()> cancelled = [watched] { return !watched || watched->wasCanceled(); };

    QStringList failures;
    QStringList warnings;
    LayoutOutputBatchWriter writer(workers, kPendingImageBudget);
    for (int p = 0; p < lines.size(); ++p) {
        // PNG pages pass the writer's wait before they are drawn, and a false result ends the
        // batch. PDF pages skip it because they do not use the workers.
        if (!pdf && !writer.waitForWorker(cancelled))
            break;
        // The value is the number of lines already dealt with, so it is 3 while the fourth is
        // being drawn. Setting it on a modal progress dialog also processes events, which is why
        // cancellation is tested right after.
        progress.setValue(p);
        if (cancelled())
            break;
        const LineSelectionEntry& line = lines.at(p);
        const QString label = line.label.trimmed().isEmpty() ? line.id : line.label.trimmed();
        progress.setLabelText(tr("Exporting %1").arg(label));
        // The page is drawn here, step by step; between the steps the progress (and its Cancel)
        // and the window repaint. The running flag keeps a second export from starting meanwhile.
        const std::function<void(const QString&)> status = [watched, label](const QString& text) {
            if (!watched)
                return;
            watched->setLabelText(QStringLiteral("%1: %2").arg(label, text));
            QCoreApplication::processEvents();
        };
        // The text is shared by all lines; without clearing it, a line that fails silently would
        // be reported with the message of an earlier one.
        error.clear();
        SectionMapReport report;
        if (m_renderLine)
            report = m_renderLine(line.index, layout, cancelled, status, &error);
        // Tested before the report is judged, so a page abandoned through Cancel is not listed as
        // a failure.
        if (cancelled())
            break;
        // Also covers a missing render callback, which leaves the report in its default state. A
        // line without an error text gets the general message.
        if (report.picture.isNull() || report.pixelSize.isEmpty()) {
            failures.append(QStringLiteral("%1: %2").arg(label, error.isEmpty() ? tr("Rendering failed.") : error));
            continue;
        }
        warnings.append(report.warnings);
        if (pdf)
            writer.writePdf(paths.at(p), report, label, cancelled);
        else
            writer.writeLayoutPng(paths.at(p), report, label, cancelled);
    }
    progress.setLabelText(tr("Finishing file writes..."));
    // Finish comes before errors and writtenCount are read, so that the summary includes writes
    // still pending when the loop ended.
    writer.finish();
    failures.append(writer.errors());
    // Has to be read before close, because closing a QProgressDialog counts as cancelling it and a
    // completed export would then be reported as cancelled.
    const bool wasCancelled = cancelled();
    progress.close();

    // The total is the number of selected lines, not of attempted ones: cancelling after 4
    // finished files out of 10 gives "4 of 10".
    QString summary = tr("%1 of %2 %3 file(s) exported to %4.")
                          .arg(writer.writtenCount())
                          .arg(lines.size())
                          .arg(extension.toUpper(), folder.absolutePath());
    if (wasCancelled)
        summary += tr("\nExport cancelled.");
    if (!failures.isEmpty())
        summary += tr("\n\nFailures:\n%1").arg(failures.join(QLatin1Char('\n')));
    // The same warning can come from many lines and is shown once. Failures keep one entry per
    // line because they carry the label.
    warnings.removeDuplicates();
    if (!warnings.isEmpty())
        summary += tr("\n\nWarnings:\n%1").arg(warnings.join(QLatin1Char('\n')));
    // An empty folder is passed when nothing was written.
    showSummary(summary, writer.writtenCount() > 0 ? folder.absolutePath() : QString());
}

// Builds the dialog without running it; the caller executes it, reads the choice with
// profileMappingOf and deletes it. The object names of the combo boxes, numbered from 0 without
// gaps, are what links the two functions.
QDialog* createProfileMappingDialog(QWidget* parent, const QList<QJsonObject>& templateProfiles,
                                    const QList<QJsonObject>& currentRows)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QObject::tr("Map Template Profiles"));
    auto* layout = new QVBoxLayout(dialog);
    auto* note = new QLabel(QObject::tr("Keep each template profile's position and size, and choose which current "
                                        "profile row supplies its channels, components and rendering settings. A "
                                        "current row may be used more than once."),
                            dialog);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QList<QComboBox*> combos;
    const bool sameCount = templateProfiles.size() == currentRows.size();
    for (int i = 0; i < templateProfiles.size(); ++i) {
        auto* combo = new QComboBox(dialog);
        combo->setObjectName(QStringLiteral("profileMapping%1").arg(i));
        // The data value -1 marks "nothing chosen"; real rows carry their index in currentRows,
        // from 0 up.
        combo->addItem(QObject::tr("Choose a current profile row..."), -1);
        for (int j = 0; j < currentRows.size(); ++j) {
            const QJsonObject& row = currentRows.at(j);
            const QJsonObject options = row.value(QStringLiteral("options")).toObject();
            combo->addItem(QStringLiteral("%1 - channels %2-%3, %4")
                               .arg(row.value(QStringLiteral("name")).toString())
                               .arg(options.value(QStringLiteral("startChannel")).toInt())
                               .arg(options.value(QStringLiteral("endChannel")).toInt())
                               .arg(options.value(QStringLiteral("scaleMode")).toVariant().toString()),
                           j);
        }
        // With equal counts, profiles and rows are paired in order; the +1 skips the placeholder,
        // so profile 0 selects entry 1, which is row 0. With different counts nothing is
        // preselected and the user has to choose.
        combo->setCurrentIndex(sameCount ? i + 1 : 0);
        form->addRow(templateProfiles.at(i).value(QStringLiteral("name")).toString(), combo);
        combos.append(combo);
    }
    // Captures by value, since the handler outlives this function. OK stays disabled until each
    // combo holds a real row; the same row may appear in several.
    const auto update = [combos, ok] {
        ok->setEnabled(std::all_of(combos.cbegin(), combos.cend(),
                                   [](const QComboBox* combo) { return combo->currentData().toInt() >= 0; }));
    };
    // Sets the initial state, because the preselection above was made before the signals are
    // connected.
    update();
    for (QComboBox* combo : combos)
        QObject::connect(combo, &QComboBox::currentIndexChanged, dialog, update);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

// Entry i is the row index chosen for template profile i, for example [1, 0, 1] for three profiles
// sharing two rows. The first missing name ends the search. Unanswered entries are -1, which can
// occur when the dialog was cancelled.
QList<int> profileMappingOf(const QDialog& dialog)
{
    QList<int> mapping;
    for (int i = 0;; ++i) {
        const auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("profileMapping%1").arg(i));
        if (!combo)
            break;
        mapping.append(combo->currentData().toInt());
    }
    return mapping;
}

void ExportSectionMapsDialog::generateFromTemplate()
{
    const QString path = chooseTemplatePath();
    if (path.isEmpty())
        return;
    QJsonObject templateLayout;
    QString error;
    if (!readJsonObjectFile(path, tr("Cannot open template: %1"), tr("Invalid template JSON: %1"), &templateLayout,
                            &error)) {
        message(QMessageBox::Warning, error);
        return;
    }
    if (!isMillimetreLayout(templateLayout)) {
        message(QMessageBox::Warning, tr("Select an Tessaron millimetre layout template."));
        return;
    }
    const QList<QJsonObject> templateProfiles = profileItems(templateLayout);
    // The rows come from the current project's default layout, not from the file named in the
    // layout field.
    const QList<QJsonObject> currentRows = profileItems(m_defaultLayout);
    QList<int> mapping;
    // A template without profiles needs no mapping, so the dialog is skipped and the empty list is
    // passed on.
    if (!templateProfiles.isEmpty()) {
        if (currentRows.isEmpty()) {
            message(QMessageBox::Warning, tr("The current project has no profile rows to map."));
            return;
        }
        // The guarded pointer covers the dialog being destroyed, for instance with its parent,
        // while exec turns the event loop. In that case the method returns at once without
        // touching any member.
        QPointer<QDialog> dialog = createProfileMappingDialog(this, templateProfiles, currentRows);
        dialog->setModal(true);
        const int result = dialog->exec();
        if (!dialog)
            return;
        const bool accepted = result == QDialog::Accepted;
        // Read before the dialog is deleted, as the choices live in its combo boxes. Acceptance is
        // judged after the deletion, so both outcomes free the dialog.
        mapping = profileMappingOf(*dialog);
        delete dialog.data();
        if (!accepted)
            return;
    }
    const bool doiAvailable = m_designerContext.value(QStringLiteral("doiAvailable")).toBool(false);
    QJsonObject adapted;
    QStringList adjustments;
    if (!adaptLayoutTemplate(templateLayout, m_defaultLayout, mapping, doiAvailable, &adapted, &error,
                             &adjustments)) {
        message(QMessageBox::Warning, error);
        return;
    }
    // The user is asked only if the adaptation changed something, and anything but Yes drops the
    // adapted layout without saving.
    if (!adjustments.isEmpty()
        && message(QMessageBox::Question,
                   tr("The template was adjusted for the current schema:\n\n%1\n\nContinue to save?")
                       .arg(adjustments.join(QLatin1Char('\n'))),
                   QMessageBox::Yes | QMessageBox::Cancel, tr("Template adjustments"))
               != QMessageBox::Yes)
        return;
    // Passing the template's path makes saveLayoutAs refuse it as the destination.
    saveLayoutAs(adapted, tr("Save Layout for Current Project"), path);
}

}  // namespace ui
