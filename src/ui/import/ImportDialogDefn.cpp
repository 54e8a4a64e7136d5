// The header file of a source: finding it, and previewing GDF2 data through it.

#include "ui/import/ImportDialog.h"

#include "core/ColumnLabels.h"
#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Header.h"
#include "datareaders/Gdf2Records.h"
#include "ui/import/DefnPreview.h"
#include "ui/import/SourcePreviewRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

#include <exception>
#include <set>

namespace ui {

// Tells whether a header file may be paired with this source at all. Only the suffix counts, in
// any letter case: "LINE.GDB" and "x.tem" give false, while "LINE.DAT" and a name with no suffix
// give true. A blank path gives false.
bool supportsHeaderFile(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QString suffix = QFileInfo(trimmed).suffix();
    return suffix.compare(QLatin1String("gdb"), Qt::CaseInsensitive) != 0
           && suffix.compare(QLatin1String("tem"), Qt::CaseInsensitive) != 0;
}

// Looks in the source's own folder for a header with the same base name, and returns an empty
// string when the source is not an existing file or nothing matches. The exact lower-case name is
// tried first, so it wins over other spellings.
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
    // The wildcard also lets through names with extra dots, so the base name is compared again:
    // for LINE.DAT it lists LINE.v2.DFN, whose complete base name is "LINE.v2", and that one is
    // passed over. The base name must match in letter case; the suffix need not.
    for (const QString& name : candidates) {
        const QFileInfo candidate(folder.filePath(name));
        if (candidate.completeBaseName() == source.completeBaseName()
            && candidate.suffix().compare(QLatin1String("dfn"), Qt::CaseInsensitive) == 0)
            return candidate.filePath();
    }
    return QString();
}

// Narrows the sibling match for csv and tsv sources. There a header that readHeader accepts with
// true is dropped, one that gives false is kept as a plain field list, and one that throws is kept
// too. Other suffixes take the sibling unread.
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

// Chooses the header for a preview: a typed path wins over the automatic one and is returned
// without checking that it exists, which is left to readGdf2Preview. Sources that take no header
// get an empty path even if one was typed.
QString previewHeaderPath(const QString& source, const QString& typedHeaderPath)
{
    if (!supportsHeaderFile(source))
        return QString();
    const QString typed = typedHeaderPath.trimmed();
    return typed.isEmpty() ? automaticHeaderPath(source) : typed;
}

QString ImportDialog::effectiveHeaderPath(const QString& source) const
{
    return previewHeaderPath(source, defnPathEdit ? defnPathEdit->text() : QString());
}

// Does nothing once m_headerPathChosen is set, so detection cannot replace a path that was chosen.
void ImportDialog::autoDetectHeaderFile()
{
    if (m_headerPathChosen || !defnPathEdit)
        return;
    const QString source = sourcePathEdit->text().trimmed();
    // Keeps the edit's change signals from firing while the path is filled in by code, so slots
    // connected to them do not run for this change.
    const QSignalBlocker blocker(defnPathEdit);
    if (!supportsHeaderFile(source)) {
        defnPathEdit->clear();
        return;
    }
    const QString sibling = automaticHeaderPath(source);
    if (!sibling.isEmpty())
        defnPathEdit->setText(sibling);
}

// Stays within 1 to 1000 whatever range the spin box has: 0 becomes 1 and 5000 becomes 1000.
// Without a spin box the limit is 20.
int ImportDialog::previewRowLimit() const
{
    return previewRowCountSpin ? std::clamp(previewRowCountSpin->value(), 1, 1000) : 20;
}

namespace {

// Gives the free functions below the same translation context as the dialog's own tr().
QString tr(const char* text)
{
    return QCoreApplication::translate("ui::ImportDialog", text);
}

// Tries to read the source as GDF2 records. True means the preview in out is complete. False with
// an empty headerMessage lets readSourcePreview go on to delimited text; false with a message
// makes it stop and report that message.
bool readGdf2Preview(const QString& sourcePath, const QString& headerPath, bool headerTyped, int limit,
                     SourcePreviewRead& out)
{
    // Cleared first because the caller takes a non-empty headerMessage after a false return as a
    // failure.
    out.defnControlled = false;
    out.defnRecordType.clear();
    out.headerMessage.clear();
    if (headerPath.isEmpty())
        return false;
    const QString headerName = QFileInfo(headerPath).fileName();
    if (!QFileInfo(headerPath).isFile()) {
        // Only a typed path is reported as missing. An automatic one that has gone is ignored, and
        // the source is then read as delimited text.
        if (headerTyped)
            out.headerMessage = tr("Header file not found: %1").arg(headerName);
        return false;
    }
    gdf2::Definition header;
    try {
        // False without an exception means a header with no record formats, such as a plain field
        // list. No message is set, so the delimited read runs and applyDefnLabels uses the names
        // later.
        if (!gdf2::readHeader(header, headerPath))
            return false;
    } catch (const std::exception& e) {
        out.headerMessage = tr("Header load failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    QString layoutError;
    std::optional<qirdata::DataRecordLayout> layout = selectPreviewRecordType(header, &layoutError);
    if (!layout) {
        out.headerMessage = layoutError;
        return false;
    }
    DefnRecordSample sample;
    try {
        gdf2::RecordDecoder decoder(header);
        sample = readDefnPreviewRecords(decoder, sourcePath, layout->recordType, limit, kDefnPreviewByteLimit);
    } catch (const std::exception& e) {
        out.headerMessage = tr("GDF2 read failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    DefnPreviewTable table = buildDefnPreviewTable(*layout, sample.records, limit);
    if (table.matchedRows == 0) {
        // The file may hold its data under another record type than the one chosen.
        std::set<QString> seen{table.recordType};
        // Tries each record type in the sample once, in order of first appearance, and takes the
        // first that yields rows. With records B, B, C the second B is skipped, and C is built
        // only if B gave no rows. The type already chosen is in the set from the start. If none
        // yields rows, the first layout and its empty table stay.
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
                // Layout and table are replaced together, because the column names come from one
                // and the rows from the other.
                layout = std::move(other);
                table = std::move(otherTable);
                break;
            }
        }
    }
    out.fields = layout->labels;
    out.rows = table.rows;
    out.delimiter = QLatin1Char(',');
    out.hasHeader = true;
    // Rows may be missing because the table hit the row limit or because reading the sample
    // stopped early; either counts as truncated.
    out.truncated = table.truncated || sample.stoppedEarly;
    // A preview with no rows still counts as loaded: the columns are known, and the message below
    // says that no data was found.
    out.loaded = true;
    out.defnControlled = true;
    out.defnRecordType = table.recordType;
    if (!table.rows.isEmpty()) {
        // Both texts go into one arg() call, which substitutes in a single pass, so a file name
        // that contains "%2" is not filled in by mistake.
        out.headerMessage = out.defnRecordType.isEmpty() ? tr("Header %1").arg(headerName)
                                                         : tr("Header %1 (RT=%2)").arg(headerName, out.defnRecordType);
    } else {
        out.headerMessage = out.defnRecordType.isEmpty()
                                ? tr("Header %1 (no data rows)").arg(headerName)
                                : tr("Header %1 (no %2 records)").arg(headerName, out.defnRecordType);
    }
    return true;
}

// Names the columns of a delimited preview from its header file's fields.
void applyDefnLabels(const QString& headerPath, SourcePreviewRead& out)
{
    // Works only on a loaded delimited preview; a GDF2 preview already took its names from the
    // header.
    if (!out.loaded || out.defnControlled)
        return;
    if (headerPath.isEmpty() || !QFileInfo(headerPath).isFile())
        return;
    gdf2::Definition header;
    try {
        // A plain field list has no formats but still names the columns.
        gdf2::readHeader(header, headerPath);
    } catch (const std::exception& e) {
        out.headerMessage = tr("Header load failed: %1").arg(QString::fromUtf8(e.what()));
        out.loaded = false;
        return;
    }
    QString layoutError;
    const std::optional<qirdata::DataRecordLayout> layout = selectPreviewRecordType(header, &layoutError);
    if (!layout) {
        out.loaded = false;
        if (!layoutError.isEmpty())
            out.headerMessage = layoutError;
        return;
    }
    // Labels are matched by position, so the counts must be equal. Five labels against six columns
    // fail the preview with "Header columns (5) do not match preview (6)" instead of naming some
    // columns wrongly.
    if (layout->labels.size() == out.fields.size()) {
        out.fields = layout->labels;
        if (out.headerMessage.isEmpty())
            out.headerMessage = tr("Labels loaded from %1").arg(QFileInfo(headerPath).fileName());
        return;
    }
    if (out.headerMessage.isEmpty())
        out.headerMessage =
            tr("Header columns (%1) do not match preview (%2)").arg(layout->labels.size()).arg(out.fields.size());
    out.loaded = false;
}

}  // namespace

// Tries GDF2 first, then delimited text, then puts the header's names on the delimited columns.
// Each failure leaves through the same lambda, which clears loaded, keeps the specific message in
// failure and a general one in failurePage.
SourcePreviewRead readSourcePreview(const SourcePreviewInputs& in)
{
    SourcePreviewRead out;
    const auto failed = [&out](const QString& message, const QString& page) {
        out.loaded = false;
        out.failure = message;
        out.failurePage = page;
        return out;
    };
    const QString headerPath = previewHeaderPath(in.source, in.typedHeaderPath);
    if (readGdf2Preview(in.source, headerPath, !in.typedHeaderPath.trimmed().isEmpty(), in.rowLimit, out))
        return out;
    // A header that was found but could not be used ends the preview here, so its records are not
    // shown split up as delimited text.
    if (!out.headerMessage.isEmpty())
        return failed(out.headerMessage, tr("Header load failed."));
    qirdata::DelimitedTextOptions options;
    options.maxPreviewRows = in.rowLimit;
    options.delimiter = in.delimiter;
    options.hasHeader = in.hasHeader;
    // A header file names the columns, so the data's first row is data.
    if (!options.hasHeader && !headerPath.isEmpty())
        options.hasHeader = false;
    options.headerLine = in.headerLine;
    options.linePrefix = in.linePrefix;
    qirdata::DelimitedTextSample sample;
    QString error;
    // Either a false return or an error text counts as failure, so a read that reports both
    // success and an error is not shown.
    if (!qirdata::sniffDelimitedText(in.source, options, &sample, &error) || !error.isEmpty())
        return failed(error.isEmpty() ? tr("Preview load failed.") : error, tr("Preview load failed."));
    out.delimiter = sample.delimiter;
    out.hasHeader = sample.hasHeader;
    out.fields = sample.headers;
    out.rows = sample.rows;
    out.truncated = sample.truncated;
    // With no header row the columns are counted from the first data row, so a first row of 4
    // cells asks for 4 labels. applyDefnLabels later compares its label count with this one.
    if (out.fields.isEmpty() && !out.rows.isEmpty())
        out.fields = core::synthesizeColumnLabels(int(out.rows.first().size()));
    out.loaded = !out.fields.isEmpty();
    if (!out.loaded)
        return failed(tr("Preview unavailable; check file settings."), tr("Preview load failed."));
    applyDefnLabels(headerPath, out);
    if (!out.loaded)
        return failed(out.headerMessage, tr("Header load failed."));
    return out;
}

}  // namespace ui
