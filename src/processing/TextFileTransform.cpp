/*
 * Appends reprojected coordinates to the records of a text data file and writes the result as a
 * new file. transformTextFileCoordinates runs a CoordinateTransformJob through fixed steps: check
 * the request, open the transformation, open the input, stage the outputs, transform the records,
 * commit. A step that fails throws, mostly through stop(), and the driver turns the exception into
 * the result's message, so the commit is reached only if nothing failed before it. Records are
 * classified one by one, collected in a batch, then transformed and written by flush(). For
 * fixed-width data an extended definition is staged first and committed with the records.
 */
#include "processing/TextFileTransform.h"
#include "gdalenv/GdalDataPaths.h"

#include "core/Paths.h"
#include "grid/ClipPolygons.h"
#include "processing/TextRecordFields.h"
#include "core/AsciiText.h"
#include "datareaders/Gdf2Definition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <charconv>
#include <vector>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>

namespace processing {

namespace {

// Carries a finished message up to transformTextFileCoordinates. It does not derive from
// std::exception, so the driver needs a separate catch for it.
struct TransformFailure {
    QString message;
};

// Ends the run from any depth. Callers rely on it not returning: the code after a failed check
// assumes that the check held.
[[noreturn]] void stop(const QString& message)
{
    throw TransformFailure{message};
}

// Writes three decimals, right-aligned when a width is given: 1234.5 at width 24 becomes 16 spaces
// and "1234.500". Width 0 writes the bare number, as delimited files need.
void appendNumber(QByteArray& out, double value, int width)
{
    // Fixed notation of the largest double takes 309 digits, and a sign, the point and three
    // decimals bring it to 314, so the buffer holds any finite value.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    const qsizetype length = error == std::errc() ? end - text : qsizetype(sizeof text);
    if (width > 0) {
        // A wider number would push the following columns out of place, so the run stops instead
        // of cutting it or letting it overflow.
        if (length > width)
            stop(QStringLiteral("Transformed value exceeds the DFN field width."));
        out.append(width - length, ' ');
    }
    out.append(text, length);
}

// One line of a definition: its bytes without the terminator, and the terminator.
struct DefinitionLine {
    QByteArray content;
    QByteArray terminator;
};

// Joining content and terminator of the lines in order gives back the text byte for byte. "A\r\nB"
// yields "A" with "\r\n" and "B" with an empty terminator, which marks a last line without a line
// end.
QList<DefinitionLine> definitionLines(const QByteArray& text)
{
    QList<DefinitionLine> lines;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        end = end < 0 ? text.size() : end + 1;
        qsizetype content = end;
        if (content > from && text[content - 1] == '\n')
            --content;
        if (content > from && text[content - 1] == '\r')
            --content;
        lines.append({text.mid(from, content - from), text.mid(content, end - content)});
        from = end;
    }
    return lines;
}

// Where "DEFN" is followed by a line number: the digits' offset and length (length 0 without one).
std::pair<qsizetype, qsizetype> defnNumber(const QByteArray& line)
{
    // For "DEFN 12 ST=RECD" the result is offset 5, length 2. For "DEFN ST=RECD" it is offset 5,
    // length 0, which callers take as an unnumbered line.
    qsizetype at = 0;
    while (at < line.size() && core::isAsciiSpace(line[at]))
        ++at;
    if (!line.mid(at, 4).startsWith("DEFN"))
        return {0, 0};
    at += 4;
    while (at < line.size() && core::isAsciiSpace(line[at]))
        ++at;
    qsizetype end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9')
        ++end;
    return {at, end - at};
}

// The definition with one field line per name after the last field of the record type, numbered on
// from that line when the definition numbers its lines. END DEFN stays the definition's end: on
// the last field's own line it moves to the last new line.
std::optional<QByteArray> definitionWithTrailingFields(const QByteArray& definition, const QString& recordType,
                                                       const QStringList& names, const QString& format,
                                                       QString* failure)
{
    // The capture starts at the semicolon before END and runs to the end of the line, blanks
    // included, so it is exactly the tail to cut off when END DEFN has to move.
    static const QRegularExpression endOnFieldLine(QStringLiteral("(?i)^\\s*DEFN\\b.*(;\\s*END\\s+DEFN\\s*)$"));
    static const QRegularExpression endAlone(QStringLiteral("(?i)^\\s*END\\s+DEFN\\s*$"));
    QList<DefinitionLine> lines = definitionLines(definition);
    qsizetype endLine = -1;
    QString endSuffix;  // ";END DEFN" as the line writes it, when it ends a DEFN line
    for (qsizetype i = 0; i < lines.size() && endLine < 0; ++i) {
        // Latin-1 turns each byte into one character, so the length of the captured suffix is also
        // the number of bytes to chop later.
        const QString text = QString::fromLatin1(lines[i].content);
        if (const QRegularExpressionMatch m = endOnFieldLine.match(text); m.hasMatch()) {
            endLine = i;
            endSuffix = m.captured(1);
        } else if (endAlone.match(text).hasMatch()) {
            endLine = i;
        }
    }
    if (endLine < 0) {
        *failure = QStringLiteral("Cannot locate END DEFN in the source definition.");
        return std::nullopt;
    }
    // The reader's own rules decide which lines declare fields of the record type.
    const std::string type = recordType.toStdString();
    qsizetype lastField = -1;
    // The scratch definition is cleared before each line, so finding the record type with a field
    // means that this very line declares it, not an earlier one. The END DEFN line is included
    // because it may declare a field itself.
    gdf2::Definition scratch;
    for (qsizetype i = 0; i <= endLine; ++i) {
        scratch.clear();
        scratch.parseDefnLine(std::string_view(lines[i].content.constData(), size_t(lines[i].content.size())));
        const gdf2::RecordType* declared = scratch.findRecordType(type);
        if (declared && !declared->fields.empty())
            lastField = i;
    }

    // New lines copy the definition's own line ending: that of the last field's line if it has
    // one, otherwise the first one found. LF remains only for a definition without any line end.
    QByteArray terminator = "\n";
    for (const DefinitionLine& line : lines) {
        if (!line.terminator.isEmpty()) {
            terminator = line.terminator;
            break;
        }
    }
    qsizetype insertAt = endLine;  // without a field of the type: before the END DEFN line
    // -1 means that the last field's line has no number, and then neither the new lines nor the
    // later ones are numbered.
    qint64 number = -1;
    QByteArray closing;
    if (lastField >= 0) {
        DefinitionLine& last = lines[lastField];
        if (!last.terminator.isEmpty())
            terminator = last.terminator;
        // END DEFN shares the last field's line. It is cut off here and put back on the last added
        // line, since a field declared after it would lie outside the definition.
        if (lastField == endLine && !endSuffix.isEmpty()) {
            closing = endSuffix.toLatin1();
            last.content.chop(closing.size());
        }
        const auto [at, length] = defnNumber(last.content);
        if (length > 0)
            number = last.content.mid(at, length).toLongLong();
        insertAt = lastField + 1;
    }
    QList<DefinitionLine> added;
    for (const QString& name : names) {
        QByteArray line = "DEFN ";
        if (number >= 0)
            line += QByteArray::number(number + 1 + added.size()) + ' ';
        line += "ST=RECD,RT=" + recordType.toLatin1() + "; " + name.toLatin1() + ':' + format.toLatin1();
        added.append({line, terminator});
    }
    if (!closing.isEmpty()) {
        // The last field's line closed the definition (and may have been its last line).
        added.last().content += closing;
        // The last new line takes over the old line's terminator, possibly none, so the text ends
        // as it did before. The old line now has a successor and needs a real line end.
        added.last().terminator = lines[lastField].terminator;
        lines[lastField].terminator = terminator;
    }
    // Later numbered lines follow on after the new ones.
    if (number >= 0) {
        // Numbers above the last field's number move up by the count of added lines: with 7 as the
        // last field and two additions, 8 becomes 10. Lower or equal numbers stay as they are.
        for (qsizetype i = insertAt; i < lines.size(); ++i) {
            const auto [at, length] = defnNumber(lines[i].content);
            if (length > 0 && lines[i].content.mid(at, length).toLongLong() > number)
                lines[i].content.replace(at, length,
                                         QByteArray::number(lines[i].content.mid(at, length).toLongLong() + added.size()));
        }
    }
    for (qsizetype i = 0; i < added.size(); ++i)
        lines.insert(insertAt + i, added[i]);
    QByteArray out;
    out.reserve(definition.size() + 128);
    for (const DefinitionLine& line : lines)
        out += line.content + line.terminator;
    return out;
}

}  // namespace

// Changes x and y only on success; on failure both keep their input values. A null transformation
// and non-finite input are refused before GDAL is called, and error may be null.
bool transformCoordinatePair(OGRCoordinateTransformation* transformation, double& x, double& y, QString* error)
{
    if (!transformation || !std::isfinite(x) || !std::isfinite(y)) {
        if (error)
            *error = QStringLiteral("Invalid coordinate or uninitialized transformation.");
        return false;
    }
    // GDAL keeps its last error until it is reset, so without this the message below could belong
    // to an earlier call.
    CPLErrorReset();
    double tx = x;
    double ty = y;
    // The result is tested as well as the return value, because a point that cannot be projected
    // may come back as infinity.
    if (!transformation->Transform(1, &tx, &ty) || !std::isfinite(tx) || !std::isfinite(ty)) {
        if (error)
            *error = QStringLiteral("Coordinate transformation failed: %1").arg(gdalMessageText(CPLGetLastErrorMsg()));
        return false;
    }
    x = tx;
    y = ty;
    return true;
}

QString uniqueFieldName(const QString& name, const QStringList& names)
{
    QString candidate = name;
    // With "east_32632" and "EAST_32632_2" in the list, "EAST_32632" becomes "EAST_32632_3". A
    // name that is still free is returned unchanged.
    for (int suffix = 2; names.contains(candidate, Qt::CaseInsensitive); ++suffix)
        candidate = QStringLiteral("%1_%2").arg(name).arg(suffix);
    return candidate;
}

// Both names are checked against the headers alone. They cannot clash with each other, as their
// prefixes differ.
void assignTransformedFieldNames(CoordinateTextRequest& request, int epsgCode, const QStringList& headers)
{
    request.eastName = uniqueFieldName(QStringLiteral("EAST_%1").arg(epsgCode), headers);
    request.northName = uniqueFieldName(QStringLiteral("NORTH_%1").arg(epsgCode), headers);
}

namespace {

// One run of the coordinate export: the checks, the staged definition, then the records
// in batches whose points are transformed in one call.
class CoordinateTransformJob {
public:
    // The job keeps references to all three arguments and to the request's layout, so they must
    // outlive it. Counts and flags go straight into the caller's result while the job runs.
    CoordinateTransformJob(const CoordinateTextRequest& request, const CoordinateTextProgress& progress,
                           CoordinateTextResult& result)
        : request(request), layout(request.layout), progress(progress), result(result)
    {}

    // Call these steps in the order declared: the records need the transformation, the opened
    // input and the staged output, and finish() publishes what they wrote.
    void checkRequest() const;
    void openTransformation();
    void openInput();
    void stageOutputs();
    void transformRecords();
    void finish();

private:
    // Records wait in batches so that their points are transformed in one call.
    struct Pending {
        qint64 number;
        qsizetype prefixEnd;  // source bytes (and padding) end here in the batch
        qsizetype end;        // the terminator ends here
        RecordClassifier::Kind kind;
        int point;  // index into xs/ys; -1 without a valid point
    };

    void stageDefinition();
    void flush();
    inline void appendTransformedFields(const Pending& record, int width);

    const CoordinateTextRequest& request;
    const TextInputLayout& layout;
    const CoordinateTextProgress& progress;
    CoordinateTextResult& result;
    OgrTransformHolder transformation = emptyOgrTransformHolder();
    QFile input;
    std::unique_ptr<StagedOutputSet> outputs;
    QIODevice* output = nullptr;
    qint64 size = 0;
    QByteArray delimiter;
    QByteArray header;
    // Raw bytes of the waiting records, back to back. The offsets in pending refer to this buffer,
    // so the two are filled and cleared together.
    QByteArray batch;
    std::vector<Pending> pending;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<int> succeeded;
    // Coordinates as read, kept because the transformation overwrites xs and ys; a failed point is
    // tried again from these.
    std::vector<double> sourceXs;
    std::vector<double> sourceYs;
    QByteArray out;
};

void CoordinateTransformJob::checkRequest() const
{
    // A letter followed by letters, digits and underscores keeps commas, quotes, blanks and colons
    // out of the header line and the definition, where they would act as syntax.
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (!validName.match(request.eastName).hasMatch() || !validName.match(request.northName).hasMatch()
        || request.eastName == request.northName)
        stop(QStringLiteral("Invalid output coordinate field names."));
    if (layout.xColumn < 0 || layout.yColumn < 0 || layout.xColumn == layout.yColumn)
        stop(QStringLiteral("Select distinct X and Y columns."));
    // Links followed: a link to the input is the input.
    if (request.inputPath.isEmpty() || request.outputPath.isEmpty()
        || core::samePath(request.inputPath, request.outputPath))
        stop(QStringLiteral("The output must be a different file from the input."));
    // Fixed-width output needs more: the record width to pad short records, both field widths to
    // read the coordinates, and the source definition to extend.
    if (layout.fixedWidth
        && (request.recordWidth < 1 || layout.xField.width < 1 || layout.yField.width < 1
            || layout.definitionFile.isEmpty()))
        stop(QStringLiteral("The fixed-width record definition is incomplete."));
}

void CoordinateTransformJob::openTransformation()
{
    QString crsError;
    if (!checkProjectedCrsPair(&transformation, request.sourceCrs, request.targetCrs, &crsError))
        stop(crsError);
}

void CoordinateTransformJob::openInput()
{
    QString notRegular;
    if (!core::checkRegularFile(request.inputPath, &notRegular))
        stop(notRegular);
    input.setFileName(request.inputPath);
    if (!input.open(QIODevice::ReadOnly))
        stop(input.errorString());
    // peek() leaves the read position at the start, so the reader still sees the byte order mark.
    // New fields are appended as single bytes, which would break wider code units. The
    // little-endian UTF-32 mark begins with FF FE and is caught by the first test.
    const QByteArray head = input.peek(4);
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        stop(QStringLiteral("UTF-16 and UTF-32 input are not supported for coordinate export."));
}

void CoordinateTransformJob::stageOutputs()
{
    outputs = std::make_unique<StagedOutputSet>();
    if (layout.fixedWidth)
        stageDefinition();
    output = outputs->create(request.outputPath);
}

// The source definition with the two new fields declared after its last field: the records
// carry them there, whatever line the definition's END DEFN stands on.
void CoordinateTransformJob::stageDefinition()
{
    QString notRegular;
    const QFileInfo outputInfo(request.outputPath);
    // Only the last suffix is replaced: "survey.v2.dat" gives "survey.v2.dfn". An output that
    // itself ends in .dfn would meet its own definition here, hence the comparison with outputPath
    // below.
    result.definitionPath = outputInfo.absoluteDir().filePath(outputInfo.completeBaseName() + QStringLiteral(".dfn"));
    if (core::samePath(result.definitionPath, request.inputPath)
        || core::samePath(result.definitionPath, layout.definitionFile)
        || core::samePath(result.definitionPath, request.outputPath))
        stop(QStringLiteral("The output definition would overwrite an input file."));
    if (!core::checkRegularFile(layout.definitionFile, &notRegular))
        stop(notRegular);
    QFile source(layout.definitionFile);
    if (!source.open(QIODevice::ReadOnly))
        stop(source.errorString());
    const QByteArray definition = source.readAll();
    // readAll() returns the bytes it got even after a read error, so without this check a cut-off
    // definition could be extended and published.
    if (source.error() != QFileDevice::NoError)
        stop(source.errorString());
    QString failure;
    // The format must agree with the records: 24 is the width flush() passes on, 3 the decimals
    // appendNumber() writes, and -99999 the value given to records without a valid point.
    const std::optional<QByteArray> extended = definitionWithTrailingFields(
        definition, request.newFieldRecordType, {request.eastName, request.northName}, QStringLiteral("F24.3:NULL=-99999"),
        &failure);
    if (!extended)
        stop(failure);
    writeAllOrThrow(outputs->create(result.definitionPath), *extended);
}

// Adds the two fields to one data record. A record whose coordinates could not be read is filled
// and counted as invalid, while a point that was read but cannot be transformed ends the whole
// run.
inline void CoordinateTransformJob::appendTransformedFields(const Pending& record, int width)
{
    if (record.point >= 0) {
        const size_t i = size_t(record.point);
        if (!succeeded[i] || !std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
            // The single point again, for the transformation's own message.
            double x = sourceXs[i];
            double y = sourceYs[i];
            QString error = QStringLiteral("Coordinate transformation failed: ");
            transformCoordinatePair(transformation.get(), x, y, &error);
            stop(QStringLiteral("Record %1: %2").arg(record.number).arg(error));
        }
        ++result.transformedCount;
        out += delimiter;
        appendNumber(out, xs[i], width);
        out += delimiter;
        appendNumber(out, ys[i], width);
    } else {
        // Fixed-width records get "-99999.000" right-aligned in both fields, so that their length
        // stays constant. Delimited records get two empty fields: "7,abc,2" becomes "7,abc,2,,".
        ++result.invalidCount;
        out += delimiter;
        if (width > 0)
            appendNumber(out, -99999.0, width);
        out += delimiter;
        if (width > 0)
            appendNumber(out, -99999.0, width);
    }
}

// Transforms the waiting points in one call and writes the waiting records in file order, each as
// its source bytes, the new fields, then its own line end.
void CoordinateTransformJob::flush()
{
    // Flags start at 0, so a point counts as failed unless the transformation marks it as done.
    succeeded.assign(xs.size(), 0);
    sourceXs = xs;
    sourceYs = ys;
    if (!xs.empty()) {
        CPLErrorReset();
        // The overall return value is not needed: appendTransformedFields() looks at the flag of
        // each point, and so names the first failing record in file order.
        transformation->Transform(xs.size(), xs.data(), ys.data(), nullptr, succeeded.data());
    }
    out.clear();
    qsizetype from = 0;
    for (const Pending& record : pending) {
        // Each record begins where the previous one ended. Lines that are neither header nor data
        // add nothing between the two copies and come out unchanged.
        out.append(batch.constData() + from, record.prefixEnd - from);
        if (record.kind == RecordClassifier::Kind::Header)
            out += header;
        else if (record.kind == RecordClassifier::Kind::Data)
            appendTransformedFields(record, layout.fixedWidth ? 24 : 0);
        out.append(batch.constData() + record.prefixEnd, record.end - record.prefixEnd);
        from = record.end;
    }
    writeAllOrThrow(output, out);
    // Offsets in pending point into batch and its indexes into xs and ys, so all four are emptied
    // together.
    batch.clear();
    pending.clear();
    xs.clear();
    ys.clear();
}

void CoordinateTransformJob::transformRecords()
{
    size = input.size();
    delimiter = layout.fixedWidth ? QByteArray()
                : layout.whitespaceSeparated ? QByteArray(" ")
                                             : QString(layout.delimiter).toLatin1();
    // Without a reader the classifier takes the bytes as single-byte text. The last argument lets
    // a short fixed-width record offer whatever part of its fields is there.
    RecordClassifier classifier(layout, nullptr, false);
    // Unused for fixed-width data, whose lines are never classified as Header.
    header = delimiter + request.eastName.toLatin1() + delimiter + request.northName.toLatin1();
    qint64 f = 0;
    // Lines end only at LF; the file's bytes pass through as they are.
    TextRecordReader reader(&input, true);
    QByteArray line;
    qsizetype lineContent = 0;
    const auto nextLine = [&] {
        // Only the size-limit error is reworded into this job's own message; other reader errors
        // pass on to the driver.
        try {
            return reader.readRawRecord(line, &lineContent);
        } catch (const std::runtime_error& failure) {
            if (QByteArray(failure.what()).startsWith("Input record exceeds 16 MiB"))
                stop(QStringLiteral("Input record exceeds 16 MiB."));
            throw;
        }
    };
    while (nextLine()) {
        if (f == 0)
            line.prepend(reader.byteOrderMark());  // written out with the first line, never parsed
        const qint64 got = line.size();
        if (got > kMaxPendingRecordBytes)
            stop(QStringLiteral("Input record exceeds 16 MiB."));
        ++f;
        if ((f - 1) % 1024 == 0 && progress && !progress(input.pos(), size)) {
            result.cancelled = true;
            stop(QStringLiteral("Coordinate transformation cancelled."));
        }
        // Strips LF first, then a CR before it, so that the new fields land in front of the line
        // end: "1,2\r\n" grows between the "2" and the "\r".
        qint64 content = got;
        if (content > 0 && line[content - 1] == '\n')
            --content;
        if (content > 0 && line[content - 1] == '\r')
            --content;
        // The byte order mark is copied but not parsed; counted in, it would shift the columns of
        // the first line and add to its width.
        const qint64 parsedFrom = f == 1 ? reader.byteOrderMark().size() : 0;
        const char* parsed = line.constData() + parsedFrom;
        const qint64 parsedLength = content - parsedFrom;
        const RecordClassifier::Kind kind = classifier.classify(parsed, parsedLength, f);

        batch.append(line.constData(), content);
        // Offsets are stored rather than pointers because batch may reallocate as it grows. The
        // end is filled in once the terminator has been appended.
        Pending record{f, batch.size(), 0, kind, -1};
        if (kind == RecordClassifier::Kind::Data) {
            if (layout.fixedWidth) {
                if (parsedLength > request.recordWidth) {
                    flush();  // earlier records fail first
                    stop(QStringLiteral("Record %1 exceeds the DFN record width.").arg(f));
                }
                // Pads short records so that the new fields start at the same column everywhere: a
                // 72-byte record of width 80 gets 8 blanks.
                batch.append(QByteArray(request.recordWidth - parsedLength, ' '));
                record.prefixEnd = batch.size();
            }
            double x = 0.0;
            double y = 0.0;
            // A data record without a readable point keeps index -1 and is still written, with
            // filled fields.
            if (classifier.point(&x, &y)) {
                record.point = int(xs.size());
                xs.push_back(x);
                ys.push_back(y);
            }
        }
        batch.append(line.constData() + content, got - content);
        record.end = batch.size();
        pending.push_back(record);
        if (pending.size() >= 1024)
            flush();
    }
    // Writes the last batch, which is usually not full.
    flush();
}

void CoordinateTransformJob::finish()
{
    // Checked before the commit, so that a file cut short by a read error is not published as
    // complete.
    if (input.error() != QFileDevice::NoError)
        stop(input.errorString());
    // Reports the full size and gives the last chance to cancel before anything is published.
    if (progress && !progress(size, size)) {
        result.cancelled = true;
        stop(QStringLiteral("Coordinate transformation cancelled."));
    }
    if (result.transformedCount == 0)
        stop(QStringLiteral("No valid coordinate records were found."));
    // The output and its definition replace their targets together, or neither does.
    outputs->commit(nullptr);
    // Set only after the commit has returned; if it throws, success stays false.
    result.success = true;
}

}  // namespace

// Counts and definitionPath may already be filled in when a run fails, so callers must look at
// success first.
CoordinateTextResult transformTextFileCoordinates(const CoordinateTextRequest& request,
                                                  const CoordinateTextProgress& progress)
{
    CoordinateTextResult result;
    CoordinateTransformJob job(request, progress, result);
    try {
        job.checkRequest();
        job.openTransformation();
        job.openInput();
        job.stageOutputs();
        job.transformRecords();
        job.finish();
    } catch (const TransformFailure& failure) {
        result.message = failure.message;
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
    }
    return result;
}

}  // namespace processing
