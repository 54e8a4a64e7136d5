// The source side of the dialog: choosing a file and previewing delimited text.

#include "ui/import/ImportDialog.h"

#include "core/ColumnLabels.h"
#include "datareaders/DelimitedText.h"
#include "import/SourceColumns.h"
#include "settings/AppSettings.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

namespace ui {

namespace {

QString chooserStart(const QString& text, const QString& projectFolder)
{
    if (!text.trimmed().isEmpty())
        return text.trimmed();
    if (!projectFolder.isEmpty())
        return projectFolder;
    return settings::AppSettings::instance().startupProjectPath().trimmed();
}

QString delimiterName(QChar delimiter)
{
    switch (delimiter.unicode()) {
    case '\t':
        return QCoreApplication::translate("ui::ImportDialog", "Tab");
    case ' ':
        return QCoreApplication::translate("ui::ImportDialog", "Space");
    case ',':
        return QCoreApplication::translate("ui::ImportDialog", "Comma");
    case ';':
        return QCoreApplication::translate("ui::ImportDialog", "Semicolon");
    case '|':
        return QCoreApplication::translate("ui::ImportDialog", "Pipe");
    default:
        return QString(delimiter);
    }
}

}  // namespace

void ImportDialog::setSourcePath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !sourcePathEdit)
        return;
    sourcePathEdit->setText(trimmed);
    m_projectLabelEdited = m_currentProjectMode;
    m_outputEdited = m_currentProjectMode;
    {
        const QSignalBlocker blocker(defnPathEdit);
        defnPathEdit->clear();
    }
    previewStatusLabel->setText(tr("Loading preview..."));
    setPreviewStatus(tr("Loading preview..."), true);
    m_previewPending = true;
    if (isVisible() && !m_previewScheduled) {
        m_previewScheduled = true;
        QTimer::singleShot(75, this, &ImportDialog::runDeferredPreview);
    }
}

void ImportDialog::setPreviewStatus(const QString& text, bool loading)
{
    previewLoadingLabel->setText(text.isEmpty() ? tr("Loading preview...") : text);
    previewLoadingLabel->setVisible(loading || !m_previewLoaded);
    previewTable->setVisible(!loading && m_previewLoaded);
}

std::optional<QChar> ImportDialog::selectedDelimiter() const
{
    const QString data = delimiterCombo ? delimiterCombo->currentData().toString() : QString();
    if (data.isEmpty())
        return std::nullopt;
    return data.at(0);
}

std::optional<bool> ImportDialog::selectedHeaderMode() const
{
    const QVariant data = headerModeCombo ? headerModeCombo->currentData() : QVariant();
    if (!data.isValid())
        return std::nullopt;
    return data.toBool();
}

bool ImportDialog::headerRowPresent() const
{
    if (const std::optional<bool> mode = selectedHeaderMode())
        return *mode;
    return m_previewLoaded ? m_previewHasHeader : true;
}

int ImportDialog::effectiveHeaderRow() const
{
    if (!headerRowPresent())
        return 1;
    return headerRowSpin ? std::max(1, headerRowSpin->value()) : 1;
}

void ImportDialog::resetPreview()
{
    m_previewLoaded = false;
    m_previewFields.clear();
    m_previewRows.clear();
    m_previewHasHeader = true;
    m_previewDelimiter = QLatin1Char(',');
    m_defnControlled = false;
    m_gdbSource = false;
    m_gdbLineNames.clear();
    m_lineRanges.clear();
    previewTable->clear();
    previewTable->setRowCount(0);
    previewTable->setColumnCount(0);
    refreshFieldPickers();
    refreshComponentPickers();
    updateComponentButtons();
    updateSourceFormatControls();
    updatePreviewTableHeight();
    for (CollapsiblePanel* panel : {cdiPanel, temComponentsPanel, auxiliaryPanel})
        panel->setExpanded(true);
    lineSummaryTable->clear();
    lineSummaryTable->setRowCount(0);
    lineSummaryTable->setColumnCount(0);
    setPreviewStatus(tr("Select a file to load preview."), false);
    lineSummaryStatusLabel->setText(tr("Open this tab to load line summary."));
    mapStatusLabel->setText(tr("Open this tab to draw map."));
    updateStationControls();
    updatePreviewTabsVisibility();
}

void ImportDialog::loadPreview()
{
    const QString source = sourcePathEdit->text().trimmed();
    // This load serves a pending deferred one too.
    m_previewPending = false;
    resetPreview();
    setPreviewStatus(tr("Loading preview..."), true);
    if (source.isEmpty()) {
        previewStatusLabel->setText(tr("Select a file to preview."));
        setPreviewStatus(tr("Select a file to load preview."), false);
        updateSourceFormatControls();
        return;
    }
    if (source.endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) {
        // Geosoft databases need the GX runtime, which this platform does not have.
        previewStatusLabel->setText(qirdata::geosoftRuntimeNotConfiguredMessage());
        setPreviewStatus(tr("Preview load failed."), false);
        updateSourceFormatControls();
        return;
    }
    qirdata::DelimitedTextOptions options;
    options.maxPreviewRows = std::clamp(previewRowCountSpin->value(), 1, 1000);
    options.delimiter = selectedDelimiter();
    options.hasHeader = selectedHeaderMode();
    if (options.hasHeader.value_or(false))
        options.headerLine = std::max(1, headerRowSpin->value());
    options.linePrefix = ignorePrefixEdit->text().trimmed();
    qirdata::DelimitedTextSample sample;
    QString error;
    if (!qirdata::sniffDelimitedText(source, options, &sample, &error) || !error.isEmpty()) {
        previewStatusLabel->setText(error.isEmpty() ? tr("Preview load failed.") : error);
        setPreviewStatus(tr("Preview load failed."), false);
        updateSourceFormatControls();
        return;
    }
    m_previewDelimiter = sample.delimiter;
    m_previewHasHeader = sample.hasHeader;
    m_previewFields = sample.headers;
    m_previewRows = sample.rows;
    if (m_previewFields.isEmpty() && !m_previewRows.isEmpty()) {
        for (int i = 0; i < m_previewRows.first().size(); ++i)
            m_previewFields.append(qirdata::syntheticColumnLabel(i));
    }
    m_previewLoaded = !m_previewFields.isEmpty();
    if (!m_previewLoaded) {
        previewStatusLabel->setText(tr("Preview unavailable; check file settings."));
        setPreviewStatus(tr("Preview load failed."), false);
        updateSourceFormatControls();
        return;
    }
    m_previewSourcePath = source;
    m_previewDefnPath = defnPathEdit->text().trimmed();
    refreshPreviewTable();
    refreshFieldPickers();
    refreshComponentPickers();
    updateComponentButtons();
    // Defaults from the source, unless the user has set them.
    const QString baseName = QFileInfo(source).completeBaseName();
    if (!m_currentProjectMode && !m_projectLabelEdited && !baseName.isEmpty())
        projectLabelEdit->setText(baseName);
    if (!m_currentProjectMode && !m_outputEdited) {
        const QString suggestion = suggestedOutputFolder(source, m_projectFolder);
        if (!suggestion.isEmpty()) {
            outputPathEdit->setText(suggestion);
            updateDestinationMode();
            updateOutputFolderStatus();
        }
    }
    QStringList parts = {tr("Delimiter: %1").arg(delimiterName(m_previewDelimiter)),
                         headerRowPresent() ? tr("Header row present (row %1)").arg(effectiveHeaderRow())
                                            : tr("No header row"),
                         tr("%1 columns").arg(m_previewFields.size()),
                         tr("Preview rows: %1").arg(m_previewRows.size())};
    previewStatusLabel->setText(parts.join(QStringLiteral(" | ")));
    setPreviewStatus(QString(), false);
    lineSummaryStatusLabel->setText(tr("Line summary is available for GDB inputs."));
    mapStatusLabel->setText(tr("Map is available for GDB inputs."));
    updateStationControls();
    updatePreviewTabsVisibility();
    updateSourceFormatControls();
}

void ImportDialog::refreshPreviewTable()
{
    previewTable->clear();
    previewTable->setRowCount(0);
    previewTable->setColumnCount(0);
    if (!m_previewLoaded) {
        updatePreviewTableHeight();
        return;
    }
    const bool floatMode = arrayFloatRadio->isChecked();
    previewTable->setColumnCount(static_cast<int>(m_previewFields.size()));
    previewTable->setRowCount(static_cast<int>(m_previewRows.size()));
    previewTable->setHorizontalHeaderLabels(m_previewFields);
    for (int r = 0; r < m_previewRows.size(); ++r) {
        const QStringList& row = m_previewRows.at(r);
        for (int c = 0; c < m_previewFields.size(); ++c) {
            QString text = row.value(c);
            if (floatMode) {
                if (const std::optional<double> value = parseFiniteNumber(text))
                    text = QString::number(*value, 'g', 17);
            }
            previewTable->setItem(r, c, new QTableWidgetItem(text));
        }
    }
    previewTable->resizeColumnsToContents();
    previewTable->horizontalHeader()->setStretchLastSection(true);
    updatePreviewTableHeight();
}

void ImportDialog::schedulePreviewRefresh()
{
    loadPreview();
}

void ImportDialog::handleBrowseSource()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Choose Data File"), chooserStart(sourcePathEdit->text(), m_projectFolder),
        tr("Supported files (*.gdb *.csv *.txt *.tsv *.dat *.asc *.dfn *.gdf *.log *.xyz);;Geosoft Database (*.gdb);;"
           "Delimited (*.csv *.txt *.tsv *.dat *.asc *.dfn *.gdf *.log *.xyz);;All files (*.*)"));
    if (path.isEmpty())
        return;
    sourcePathEdit->setText(path);
    m_projectLabelEdited = m_currentProjectMode;
    m_outputEdited = m_currentProjectMode;
    {
        const QSignalBlocker blocker(defnPathEdit);
        defnPathEdit->clear();
    }
    loadPreview();
}

void ImportDialog::handleBrowseDefn()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Choose Header File"), chooserStart(defnPathEdit->text(), m_projectFolder),
        tr("Header files (*.dfn *.hdr *.txt *.csv *.tsv);;DFN files (*.dfn);;Survey HDR files (*.hdr);;All files "
           "(*.*)"));
    if (path.isEmpty())
        return;
    defnPathEdit->setText(path);
    loadPreview();
}

void ImportDialog::handleSourceEditingFinished()
{
    if (!previewInputsUnchanged())
        loadPreview();
}

void ImportDialog::handleSourcePathEdited(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        loadPreview();
        return;
    }
    const QFileInfo info(trimmed);
    if (info.exists() && info.isFile()) {
        m_previewPending = true;
        schedulePreviewAfterShow();
    }
}

void ImportDialog::handlePreviewRowCountChanged(int)
{
    if (!sourcePathEdit->text().trimmed().isEmpty())
        loadPreview();
}

void ImportDialog::handleDefnPathEdited(const QString&) {}

void ImportDialog::handleDefnEditingFinished()
{
    if (!previewInputsUnchanged())
        loadPreview();
}

bool ImportDialog::previewInputsUnchanged() const
{
    // Leaving a path field also ends its editing; unchanged paths keep the preview and mappings.
    return m_previewLoaded && sourcePathEdit->text().trimmed() == m_previewSourcePath
           && defnPathEdit->text().trimmed() == m_previewDefnPath;
}

void ImportDialog::handleDelimiterModeChanged(int)
{
    schedulePreviewRefresh();
}

void ImportDialog::handleHeaderModeChanged(int)
{
    updateHeaderRowControls();
    schedulePreviewRefresh();
}

void ImportDialog::handleHeaderRowChanged(int)
{
    schedulePreviewRefresh();
}

void ImportDialog::handleIgnorePrefixChanged(const QString&)
{
    schedulePreviewRefresh();
}

}  // namespace ui
