/*
 * Converts line plot rows to compact JSON and back, and supplies the source keys, labels and
 * default colours this needs. Writing and reading share one key function, so a stored source finds
 * its number again. Reading is lenient: unusable details fall back to defaults, and only text
 * without a JSON object or without a row is refused.
 */
#include "views/lineplot/LinePlotConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// The lookup in linePlotPaletteColour wraps at 10, so the number of entries and that divisor must
// change together.
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Compares with the keys used for writing, ignoring case and surrounding spaces. Unknown or
// missing keys become Aux. Only sources 0 to 3 are tried, so a further one needs a longer loop.
int sourceFromKey(const QJsonValue& value)
{
    const QString key = value.toString().trimmed().toLower();
    for (int source = 0; source < 4; ++source)
        if (key == linePlotFieldSourceKey(source))
            return source;
    return int(LinePlotFieldSource::Aux);
}

// The index picks the palette colour used when the stored colour cannot be read. Any axis text
// other than exactly "right" means the left axis.
LinePlotChannel readChannel(const QJsonObject& object, int index)
{
    LinePlotChannel channel;
    channel.source = sourceFromKey(object.value(QStringLiteral("source")));
    channel.name = object.value(QStringLiteral("name")).toString();
    const QColor colour = QColor::fromString(object.value(QStringLiteral("colour")).toString());
    channel.colour = colour.isValid() ? colour : linePlotPaletteColour(index);
    channel.rightAxis = object.value(QStringLiteral("axis")).toString() == QLatin1String("right");
    return channel;
}

}  // namespace

// Negative indices take the first colour and large ones wrap around: 12 gives the third entry.
QColor linePlotPaletteColour(int index)
{
    return QColor(QLatin1String(kPalette[std::max(index, 0) % 10]));
}

// These texts are stored in saved configurations, so changing one makes older text read as Aux.
QString linePlotFieldSourceKey(int source)
{
    switch (source) {
    case int(LinePlotFieldSource::Core):
        return QStringLiteral("core");
    case int(LinePlotFieldSource::Digitised):
        return QStringLiteral("digitised");
    case int(LinePlotFieldSource::Tau):
        return QStringLiteral("tau");
    default:
        return QStringLiteral("aux");
    }
}

// Display text only; it is not written to the JSON and can change without affecting stored plots.
QString linePlotFieldSourceLabel(int source)
{
    switch (source) {
    case int(LinePlotFieldSource::Core):
        return QStringLiteral("Core");
    case int(LinePlotFieldSource::Digitised):
        return QStringLiteral("Digitised");
    case int(LinePlotFieldSource::Tau):
        return QStringLiteral("Tau");
    default:
        return QStringLiteral("Aux");
    }
}

QString linePlotConfigurationJson(const QList<LinePlotRow>& rows, int activeRow)
{
    QJsonArray rowArray;
    for (const LinePlotRow& row : rows) {
        QJsonArray channels;
        for (const LinePlotChannel& channel : row.channels) {
            QJsonObject object;
            object.insert(QStringLiteral("source"), linePlotFieldSourceKey(channel.source));
            object.insert(QStringLiteral("name"), channel.name);
            // The name has the form #rrggbb, so transparency is not kept.
            object.insert(QStringLiteral("colour"), channel.colour.name());
            object.insert(QStringLiteral("axis"), channel.rightAxis ? QStringLiteral("right") : QStringLiteral("left"));
            channels.append(object);
        }
        QJsonObject object;
        object.insert(QStringLiteral("channels"), channels);
        object.insert(QStringLiteral("showLegend"), row.showLegend);
        rowArray.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("rows"), rowArray);
    root.insert(QStringLiteral("activeRow"), activeRow);
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// The outputs are written only on success, and either may be null if the caller does not need it.
bool parseLinePlotConfiguration(const QString& text, QList<LinePlotRow>* rows, int* activeRow)
{
    if (text.trimmed().isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject root = document.object();
    QList<LinePlotRow> read;
    const QJsonArray rowArray = root.value(QStringLiteral("rows")).toArray();
    for (const QJsonValue& rowValue : rowArray) {
        // Rows beyond the maximum are dropped without failing the whole text.
        if (read.size() == kLinePlotMaxRows)
            break;
        // An entry that is not an object reads as an empty one and still yields a row, without
        // channels or legend.
        const QJsonObject rowObject = rowValue.toObject();
        LinePlotRow row;
        row.showLegend = rowObject.value(QStringLiteral("showLegend")).toBool(false);
        const QJsonArray channels = rowObject.value(QStringLiteral("channels")).toArray();
        // The size before appending is the channel's index, so a third channel without a colour
        // gets palette entry 2.
        for (const QJsonValue& channel : channels)
            row.channels.append(readChannel(channel.toObject(), int(row.channels.size())));
        read.append(row);
    }
    if (read.isEmpty())
        return false;
    int active = 0;
    const QJsonValue activeValue = root.value(QStringLiteral("activeRow"));
    if (activeValue.isDouble()) {
        const double number = activeValue.toDouble();
        // Fractions are ignored and leave row 0 active. Clamping happens before the conversion,
        // because a huge number would not fit an int; with three rows, 7 becomes 2.
        if (std::isfinite(number) && number == std::floor(number))
            active = int(std::clamp(number, 0.0, double(read.size() - 1)));
    }
    if (rows)
        *rows = read;
    if (activeRow)
        *activeRow = std::clamp(active, 0, int(read.size() - 1));
    return true;
}
