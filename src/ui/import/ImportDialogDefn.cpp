// The header file of a source: finding it, and previewing GDF2 data through it.

#include "ui/import/ImportDialog.h"

#include "datareaders/Gdf2Header.h"
#include "datareaders/Gdf2Records.h"
#include "ui/import/DefnPreview.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

#include <exception>
#include <set>

namespace ui {

bool supportsHeaderFile(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QString suffix = QFileInfo(trimmed).suffix();
    return suffix.compare(QLatin1String("gdb"), Qt::CaseInsensitive) != 0
           && suffix.compare(QLatin1String("tem"), Qt::CaseInsensitive) != 0;
}

QString siblingHeaderPath(const QString& sourcePath)
{
    const QFileInfo source(sourcePath.trimmed());
    if (!source.isFile())
        return QString();
    const QDir folder = source.absoluteDir();
    const QString exact = source.completeBaseName() + QLatin1String(".dfn");
    if (QFileInfo(folder.filePath(exact)).isFile())
        return folder.filePath(exact);
    // LINE.DFN beside LINE.DAT: the suffix in any case.
    const QStringList candidates = folder.entryList({source.completeBaseName() + QLatin1String(".*")}, QDir::Files,
                                                    QDir::Name);
    for (const QString& name : candidates) {
        const QFileInfo candidate(folder.filePath(name));
        if (candidate.completeBaseName() == source.completeBaseName()
            && candidate.suffix().compare(QLatin1String("dfn"), Qt::CaseInsensitive) == 0)
            return candidate.filePath();
    }
    return QString();
}

QString automaticHeaderPath(const QString& sourcePath)
{
    const QString sibling = siblingHeaderPath(sourcePath);
    if (sibling.isEmpty())
        return sibling;
    // A comma or tab separated file names its own columns; a fixed-width DEFN beside it
    // describes the .dat of the same package, and would read the text as garbage records. A
    // plain field list still names a headerless text file.
    const QString suffix = QFileInfo(sourcePath.trimmed()).suffix();
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0
        && suffix.compare(QLatin1String("tsv"), Qt::CaseInsensitive) != 0)
        return sibling;
    gdf2::Definition header;
    try {
        if (gdf2::readHeader(header, sibling))
            return QString();
    } catch (const std::exception&) {
        // An unreadable header is paired so the preview can say why.
    }
    return sibling;
}

QString ImportDialog::effectiveHeaderPath(const QString& source) const
{
    if (!supportsHeaderFile(source))
        return QString();
    const QString typed = defnPathEdit ? defnPathEdit->text().trimmed() : QString();
    if (!typed.isEmpty())
        return typed;
    return automaticHeaderPath(source);
}

void ImportDialog::autoDetectHeaderFile()
{
    if (m_headerPathChosen || !defnPathEdit)
        return;
    const QString source = sourcePathEdit->text().trimmed();
    const QSignalBlocker blocker(defnPathEdit);
    if (!supportsHeaderFile(source)) {
        defnPathEdit->clear();
        return;
    }
    const QString sibling = automaticHeaderPath(source);
    if (!sibling.isEmpty())
        defnPathEdit->setText(sibling);
}

int ImportDialog::previewRowLimit() const
{
    return previewRowCountSpin ? std::clamp(previewRowCountSpin->value(), 1, 1000) : 20;
}

bool ImportDialog::loadGdf2Preview(const QString& sourcePath)
{
    m_defnControlled = false;
    m_defnRecordType.clear();
    m_headerMessage.clear();
    const QString headerPath = effectiveHeaderPath(sourcePath);
    if (headerPath.isEmpty())
        return false;
    const QString headerName = QFileInfo(headerPath).fileName();
    if (!QFileInfo(headerPath).isFile()) {
        if (!defnPathEdit->text().trimmed().isEmpty())
            m_headerMessage = tr("Header file not found: %1").arg(headerName);
        return false;
    }
    gdf2::Definition header;
    try {
        if (!gdf2::readHeader(header, headerPath))
            return false;
    } catch (const std::exception& e) {
        m_headerMessage = tr("Header load failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    QString layoutError;
    std::optional<qirdata::DataRecordLayout> layout = selectPreviewRecordType(header, &layoutError);
    if (!layout) {
        m_headerMessage = layoutError;
        return false;
    }
    const int limit = previewRowLimit();
    DefnRecordSample sample;
    try {
        gdf2::RecordDecoder decoder(header);
        sample = readDefnPreviewRecords(decoder, sourcePath, layout->recordType, limit, kDefnPreviewByteLimit);
    } catch (const std::exception& e) {
        m_headerMessage = tr("GDF2 read failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    DefnPreviewTable table = buildDefnPreviewTable(*layout, sample.records, limit);
    if (table.matchedRows == 0) {
        // The file may hold its data under another record type than the one chosen.
        std::set<QString> seen{table.recordType};
        for (const gdf2::Record& record : sample.records) {
            const QString type = QString::fromStdString(record.recordType).trimmed();
            if (!seen.insert(type).second)
                continue;
            const gdf2::RecordType* definition = header.findRecordType(record.recordType);
            if (!definition)
                continue;
            std::optional<qirdata::DataRecordLayout> other = qirdata::buildDataRecordLayout(*definition);
            if (!other)
                continue;
            DefnPreviewTable otherTable = buildDefnPreviewTable(*other, sample.records, limit);
            if (otherTable.matchedRows > 0) {
                layout = std::move(other);
                table = std::move(otherTable);
                break;
            }
        }
    }
    m_previewFields = layout->labels;
    m_previewRows = table.rows;
    m_previewDelimiter = QLatin1Char(',');
    m_previewHasHeader = true;
    m_previewTruncated = table.truncated || sample.stoppedEarly;
    m_previewLoaded = true;
    m_defnControlled = true;
    m_defnRecordType = table.recordType;
    if (!table.rows.isEmpty()) {
        m_headerMessage = m_defnRecordType.isEmpty() ? tr("Header %1").arg(headerName)
                                                     : tr("Header %1 (RT=%2)").arg(headerName, m_defnRecordType);
    } else {
        m_headerMessage = m_defnRecordType.isEmpty() ? tr("Header %1 (no data rows)").arg(headerName)
                                                     : tr("Header %1 (no %2 records)").arg(headerName, m_defnRecordType);
    }
    return true;
}

void ImportDialog::applyDefnLabels(const QString& sourcePath)
{
    if (!m_previewLoaded || m_defnControlled)
        return;
    const QString headerPath = effectiveHeaderPath(sourcePath);
    if (headerPath.isEmpty() || !QFileInfo(headerPath).isFile())
        return;
    gdf2::Definition header;
    try {
        // A plain field list has no formats but still names the columns.
        gdf2::readHeader(header, headerPath);
    } catch (const std::exception& e) {
        m_headerMessage = tr("Header load failed: %1").arg(QString::fromUtf8(e.what()));
        m_previewLoaded = false;
        return;
    }
    QString layoutError;
    const std::optional<qirdata::DataRecordLayout> layout = selectPreviewRecordType(header, &layoutError);
    if (!layout) {
        m_previewLoaded = false;
        if (!layoutError.isEmpty())
            m_headerMessage = layoutError;
        return;
    }
    if (layout->labels.size() == m_previewFields.size()) {
        m_previewFields = layout->labels;
        if (m_headerMessage.isEmpty())
            m_headerMessage = tr("Labels loaded from %1").arg(QFileInfo(headerPath).fileName());
        return;
    }
    if (m_headerMessage.isEmpty())
        m_headerMessage =
            tr("Header columns (%1) do not match preview (%2)").arg(layout->labels.size()).arg(m_previewFields.size());
    m_previewLoaded = false;
}

}  // namespace ui
