/*
 * Writes the stations of a survey as CSV text, with chosen field values beside their positions.
 * Values are matched to stations by a running row number, not by any key, so the lists passed in
 * must hold one value per station with a finite easting and northing, lines in order. That is the
 * order collectPlanFieldValues produces. Text gathers in a memory buffer and goes to the device in
 * large pieces.
 */
#include "processing/PlanDataCsv.h"

#include "core/CoreFields.h"
#include "core/Line.h"
#include "core/NumberText.h"
#include "core/ProjectDataset.h"
#include "core/QuotedText.h"
#include "core/StationDefinition.h"

#include <QFileInfo>
#include <QIODevice>

#include <charconv>
#include <cmath>

namespace processing {

// The label falls through to the numbered form both for an index outside the lines and for a line
// whose name, id and path are all blank.
QString planDataLineLabel(const core::ProjectDataset& dataset, int lineIndex)
{
    if (lineIndex >= 0 && lineIndex < dataset.lines.size()) {
        const core::Line& line = dataset.lines[lineIndex];
        QString label = line.name.trimmed();
        if (label.isEmpty())
            label = line.id.trimmed();
        if (label.isEmpty() && lineIndex < dataset.linePaths().size())
            label = QFileInfo(dataset.linePaths()[lineIndex]).completeBaseName().trimmed();
        if (!label.isEmpty())
            return label;
    }
    return QStringLiteral("line_%1").arg(lineIndex + 1);
}

QByteArray planDataCsvHeader(const QStringList& fields)
{
    QString header = QStringLiteral("Line,Station,East,North,LocalEast,LocalNorth");
    for (const QString& field : fields) {
        const core::CoreFieldDescriptor* core = core::findCoreFieldDescriptor(field);
        header += u',' + core::quoteCsvHeaderField(core ? QStringLiteral("Core %1").arg(core->label) : field);
    }
    return header.toUtf8() + '\n';
}

bool writePlanDataCsv(QIODevice& out, const core::ProjectDataset& dataset, const QStringList& fields,
                      const QHash<QString, QList<double>>& values, const std::atomic_bool* cancel,
                      const std::function<void(int, int)>& progress)
{
    // Pointers into `values` save a hash lookup per cell. A field that has no list points to the
    // shared empty one, so its column stays in place with empty cells.
    QList<const QList<double>*> columns;
    static const QList<double> none;
    for (const QString& field : fields) {
        const auto found = values.constFind(field);
        columns << (found == values.cend() ? &none : &found.value());
    }
    if (out.write(planDataCsvHeader(fields)) < 0)
        return false;
    const int lineCount = int(dataset.lines.size());
    QByteArray buffer;
    buffer.reserve(1 << 20);
    qsizetype row = 0;
    for (int l = 0; l < lineCount; ++l) {
        // Cancelling is noticed between lines only. What was already written, at least the header,
        // stays on the device.
        if (cancel && *cancel)
            return false;
        const core::Line& line = dataset.lines[l];
        const QByteArray label = core::quoteCsvField(planDataLineLabel(dataset, l)).toUtf8();
        for (const core::Station& station : line.stations) {
            if (!std::isfinite(station.easting) || !std::isfinite(station.northing))
                continue;
            // The fid takes over where a station has no finite station value.
            const double along = std::isfinite(station.station) ? station.station : station.fid;
            buffer.append(label);
            buffer.append(',');
            core::appendFixed(buffer, along, 1);
            buffer.append(',');
            core::appendFixed(buffer, station.easting, 1);
            buffer.append(',');
            core::appendFixed(buffer, station.northing, 1);
            buffer.append(',');
            core::appendFixed(buffer, along, 1);
            buffer.append(',');
            core::appendFixed(buffer, core::stationAt(line.stationDefinition, station.easting, station.northing), 1);
            for (const QList<double>* column : std::as_const(columns)) {
                buffer.append(',');
                // A list shorter than the row count leaves its remaining cells empty; the comma is
                // already written, so the columns stay aligned.
                if (row < column->size())
                    core::appendFixed(buffer, column->at(row), 6);
            }
            buffer.append('\n');
            // Counted across all lines and only for stations that were written. Counting skipped
            // stations would shift the values after them.
            ++row;
            // Checked after a whole row, so rows are not split between the test and the write, and
            // the last 4096 bytes leave room for the next row.
            if (buffer.size() > (1 << 20) - 4096) {
                if (out.write(buffer) != buffer.size())
                    return false;
                buffer.clear();
            }
        }
        if (progress)
            progress(l + 1, lineCount);
    }
    return out.write(buffer) == buffer.size();
}

}  // namespace processing
