#include "processing/TextFileTransform.h"

#include "core/Paths.h"
#include "grid/ClipPolygons.h"
#include "processing/TextRecordFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace processing {

namespace {

struct TransformFailure {
    QString message;
};

[[noreturn]] void stop(const QString& message)
{
    throw TransformFailure{message};
}

void appendNumber(QByteArray& out, double value, int width)
{
    const QByteArray text = QByteArray::number(value, 'f', 3);
    if (width > 0) {
        if (text.size() > width)
            stop(QStringLiteral("Transformed value exceeds the DFN field width."));
        out.append(QByteArray(width - text.size(), ' '));
    }
    out.append(text);
}

}  // namespace

bool transformCoordinatePair(OGRCoordinateTransformation* transformation, double& x, double& y, QString* error)
{
    if (!transformation || !std::isfinite(x) || !std::isfinite(y)) {
        if (error)
            *error = QStringLiteral("Invalid coordinate or uninitialized transformation.");
        return false;
    }
    CPLErrorReset();
    double tx = x;
    double ty = y;
    if (!transformation->Transform(1, &tx, &ty) || !std::isfinite(tx) || !std::isfinite(ty)) {
        if (error)
            *error = QStringLiteral("Coordinate transformation failed: %1").arg(QString::fromUtf8(CPLGetLastErrorMsg()));
        return false;
    }
    x = tx;
    y = ty;
    return true;
}

QString uniqueFieldName(const QString& name, const QStringList& names)
{
    QString candidate = name;
    for (int suffix = 2; names.contains(candidate, Qt::CaseInsensitive); ++suffix)
        candidate = QStringLiteral("%1_%2").arg(name).arg(suffix);
    return candidate;
}

void assignTransformedFieldNames(CoordinateTextRequest& request, int epsgCode, const QStringList& headers)
{
    request.eastName = uniqueFieldName(QStringLiteral("EAST_%1").arg(epsgCode), headers);
    request.northName = uniqueFieldName(QStringLiteral("NORTH_%1").arg(epsgCode), headers);
}

CoordinateTextResult transformTextFileCoordinates(const CoordinateTextRequest& request,
                                                  const CoordinateTextProgress& progress)
{
    CoordinateTextResult result;
    const TextInputLayout& layout = request.layout;
    std::unique_ptr<StagedOutputSet> outputs;
    try {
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
        if (layout.fixedWidth
            && (request.recordWidth < 1 || layout.xField.width < 1 || layout.yField.width < 1
                || layout.definitionFile.isEmpty()))
            stop(QStringLiteral("The fixed-width record definition is incomplete."));

        OgrTransformHolder transformation = emptyOgrTransformHolder();
        QString crsError;
        if (!checkProjectedCrsPair(&transformation, request.sourceCrs, request.targetCrs, &crsError))
            stop(crsError);

        QFile input(request.inputPath);
        if (!input.open(QIODevice::ReadOnly))
            stop(input.errorString());
        const QByteArray head = input.peek(4);
        if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
            stop(QStringLiteral("UTF-16 and UTF-32 input are not supported for coordinate export."));

        outputs = std::make_unique<StagedOutputSet>();
        if (layout.fixedWidth) {
            const QFileInfo output(request.outputPath);
            result.definitionPath = output.absoluteDir().filePath(output.completeBaseName() + QStringLiteral(".dfn"));
            if (core::samePath(result.definitionPath, request.inputPath)
                || core::samePath(result.definitionPath, layout.definitionFile)
                || core::samePath(result.definitionPath, request.outputPath))
                stop(QStringLiteral("The output definition would overwrite an input file."));
            QFile source(layout.definitionFile);
            if (!source.open(QIODevice::ReadOnly))
                stop(source.errorString());
            QByteArray definition = source.readAll();
            if (source.error() != QFileDevice::NoError)
                stop(source.errorString());
            static const QRegularExpression endLine(QStringLiteral("(?im)^\\s*DEFN\\b[^\\r\\n]*;\\s*END\\s+DEFN\\s*$"));
            const QRegularExpressionMatch found = endLine.match(QString::fromLatin1(definition));
            if (!found.hasMatch())
                stop(QStringLiteral("Cannot locate END DEFN in the source definition."));
            QByteArray added;
            for (const QString& name : {request.eastName, request.northName})
                added += "DEFN ST=RECD,RT=" + request.newFieldRecordType.toLatin1() + "; " + name.toLatin1()
                    + ":F24.3:NULL=-99999\n";
            definition.insert(found.capturedStart(), added);
            writeAllOrThrow(outputs->create(result.definitionPath), definition);
        }
        QIODevice* output = outputs->create(request.outputPath);

        const qint64 size = input.size();
        const QByteArray delimiter = layout.fixedWidth ? QByteArray()
                                     : layout.whitespaceSeparated ? QByteArray(" ")
                                                                  : QString(layout.delimiter).toLatin1();
        RecordClassifier classifier(layout, request.otherRecordTypes, nullptr, false);
        // The line buffer grows with the longest line, up to the limit.
        QByteArray line(65536, Qt::Uninitialized);
        QByteArray out;
        qint64 f = 0;
        while (!input.atEnd()) {
            qint64 got = 0;
            for (;;) {
                const qint64 part = input.readLine(line.data() + got, line.size() - got);
                if (part < 0)
                    stop(input.errorString());
                got += part;
                if (part == 0 || line[got - 1] == '\n' || input.atEnd())
                    break;
                if (got > kMaxPendingRecordBytes)
                    stop(QStringLiteral("Input record exceeds 16 MiB."));
                line.resize(std::min<qint64>(line.size() * 2, kMaxPendingRecordBytes + 2));
            }
            if (got > kMaxPendingRecordBytes)
                stop(QStringLiteral("Input record exceeds 16 MiB."));
            ++f;
            if ((f - 1) % 1024 == 0 && progress && !progress(input.pos(), size)) {
                result.cancelled = true;
                stop(QStringLiteral("Coordinate transformation cancelled."));
            }
            qint64 content = got;
            if (content > 0 && line[content - 1] == '\n')
                --content;
            if (content > 0 && line[content - 1] == '\r')
                --content;
            const qint64 parsedFrom = (f == 1 && content >= 3 && line.startsWith("\xEF\xBB\xBF")) ? 3 : 0;
            const char* parsed = line.constData() + parsedFrom;
            const qint64 parsedLength = content - parsedFrom;
            const RecordClassifier::Kind kind = classifier.classify(parsed, parsedLength, f);

            out.clear();
            out.append(line.constData(), content);
            if (kind == RecordClassifier::Kind::Header) {
                out += delimiter + request.eastName.toLatin1() + delimiter + request.northName.toLatin1();
            } else if (kind == RecordClassifier::Kind::Data) {
                if (layout.fixedWidth) {
                    if (parsedLength > request.recordWidth)
                        stop(QStringLiteral("Record %1 exceeds the DFN record width.").arg(f));
                    out.append(QByteArray(request.recordWidth - parsedLength, ' '));
                }
                double x = 0.0;
                double y = 0.0;
                if (classifier.point(&x, &y)) {
                    QString error;
                    if (!transformCoordinatePair(transformation.get(), x, y, &error))
                        stop(QStringLiteral("Record %1: %2").arg(f).arg(error));
                    ++result.transformedCount;
                    if (layout.fixedWidth) {
                        appendNumber(out, x, 24);
                        appendNumber(out, y, 24);
                    } else {
                        out += delimiter;
                        appendNumber(out, x, 0);
                        out += delimiter;
                        appendNumber(out, y, 0);
                    }
                } else {
                    ++result.invalidCount;
                    if (layout.fixedWidth) {
                        appendNumber(out, -99999.0, 24);
                        appendNumber(out, -99999.0, 24);
                    } else {
                        out += delimiter + delimiter;
                    }
                }
            }
            out.append(line.constData() + content, got - content);
            writeAllOrThrow(output, out);
        }
        if (input.error() != QFileDevice::NoError)
            stop(input.errorString());
        if (progress && !progress(size, size)) {
            result.cancelled = true;
            stop(QStringLiteral("Coordinate transformation cancelled."));
        }
        if (result.transformedCount == 0)
            stop(QStringLiteral("No valid coordinate records were found."));
        // The output and its definition replace their targets together, or neither does.
        outputs->commit(nullptr);
        result.success = true;
    } catch (const TransformFailure& failure) {
        result.message = failure.message;
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
    }
    return result;
}

}  // namespace processing
