/*
 * Converts a view rectangle to indented JSON and back, chooses where a loaded view should move,
 * and keeps the short list of recent viewpoint files. The functions share no state: each works
 * only on its arguments and returns a new value. Reading takes just the four bounds from the JSON,
 * so the other fields written are not restored here.
 */
#include "grid/Viewpoint.h"

#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace grid {

namespace {

// Finite corners can still fail here: with a left edge of -1e308 and a right edge of 1.5e308 the
// width overflows to infinity, so right() is infinite too. A NaN width fails the comparisons.
bool usable(const QRectF& r)
{
    return r.isValid() && r.width() > 0 && r.height() > 0 && std::isfinite(r.left()) && std::isfinite(r.right())
           && std::isfinite(r.top()) && std::isfinite(r.bottom());
}

// Free functions have no tr() of their own; the context must stay "TilvaneWindow" for the lookup
// to find the texts translated under that name.
QString tr(const char* text)
{
    return QCoreApplication::translate("TilvaneWindow", text);
}

}  // namespace

QByteArray viewpointJson(const ViewpointContent& content)
{
    // A rectangle with negative width is turned round first: left 10 and width -4 give minX 6,
    // maxX 10 and width 4. Infinite or NaN edges are not refused here; Qt writes them as null,
    // which the parser then rejects.
    const QRectF r = content.bounds.normalized();
    QJsonObject bounds{{QStringLiteral("minX"), r.left()},    {QStringLiteral("maxX"), r.right()},
                       {QStringLiteral("minY"), r.top()},     {QStringLiteral("maxY"), r.bottom()},
                       {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()}};
    QJsonObject placeholders{
        {QStringLiteral("histogramGridNames"), QJsonArray()},
        {QStringLiteral("linearGridNames"), QJsonArray()},
        {QStringLiteral("gridLimits"), QJsonObject()},
        {QStringLiteral("gridVisibility"), QJsonObject()},
        {QStringLiteral("reserved"), QJsonObject()},
        {QStringLiteral("overlays"),
         QJsonObject{{QStringLiteral("showGrid"), content.showGrid},
                     {QStringLiteral("showCurrentViewExtent"), content.showCurrentViewExtent}}},
    };
    const QJsonObject root{
        {QStringLiteral("schema"), QStringLiteral("Tessaron.Tilvane.Viewpoint")},
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("savedAtUtc"), content.savedAtUtc.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("startupDirectory"), content.startupDirectory.trimmed()},
        {QStringLiteral("view"), QJsonObject{{QStringLiteral("bounds"), bounds}}},
        {QStringLiteral("placeholders"), placeholders},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ViewpointBounds parseViewpointBounds(const QByteArray& bytes)
{
    ViewpointBounds out;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        out.error = tr("Invalid viewpoint JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset);
        return out;
    }
    if (!document.isObject()) {
        out.error = tr("Viewpoint JSON root must be an object.");
        return out;
    }
    const QJsonObject root = document.object();
    // toObject() gives an empty object for a missing or wrongly typed value, so the chain needs no
    // checks between steps. Bounds at the root are tried only when "view" yields none.
    QJsonObject bounds = root.value(QStringLiteral("view")).toObject().value(QStringLiteral("bounds")).toObject();
    if (bounds.isEmpty())
        bounds = root.value(QStringLiteral("bounds")).toObject();
    if (bounds.isEmpty()) {
        out.error = tr("Viewpoint JSON does not contain view bounds.");
        return out;
    }
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    const char* keys[4] = {"minX", "maxX", "minY", "maxY"};
    for (int i = 0; i < 4; ++i) {
        // Numbers held as strings are refused, not converted.
        const QJsonValue value = bounds.value(QLatin1String(keys[i]));
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            out.error = tr("Viewpoint bounds are missing finite %1.").arg(QLatin1String(keys[i]));
            return out;
        }
        v[i] = value.toDouble();
    }
    // The keys run minX, maxX, minY, maxY, hence the pairs 0,2 and 1,3. Swapped limits are
    // accepted (10 and 2 become 2 to 10), but equal ones leave no width and are refused.
    const QRectF rect = QRectF(QPointF(v[0], v[2]), QPointF(v[1], v[3])).normalized();
    if (!usable(rect)) {
        out.error = tr("Viewpoint bounds are invalid.");
        return out;
    }
    out.bounds = rect;
    return out;
}

QRectF viewpointTarget(const QRectF& viewpoint, const std::optional<QRectF>& gridsExtent)
{
    if (!gridsExtent || !usable(*gridsExtent) || !usable(viewpoint))
        return viewpoint;
    // Views of 0 to 10 and 5 to 20 overlap in 5 to 10. Rectangles that only touch count as not
    // meeting.
    const QRectF overlap = viewpoint.intersected(*gridsExtent);
    return usable(overlap) ? overlap : *gridsExtent;
}

QStringList historyWithViewpoint(const QStringList& history, const QString& path)
{
    if (path.trimmed().isEmpty())
        return history;
    const QString p = QDir::cleanPath(QFileInfo(path.trimmed()).absoluteFilePath());
    QStringList out{p};
    for (const QString& entry : history) {
        // The new path already holds one place, so at most nine older entries follow it.
        if (out.size() >= kViewpointHistoryLimit)
            break;
        if (!core::samePath(entry, p))
            out.append(entry);
    }
    return out;
}

QStringList cleanedViewpointHistory(const QStringList& stored)
{
    QStringList out;
    for (const QString& entry : stored) {
        // The limit counts entries kept, so blanks and repeats use up no place; the first of
        // several equal entries stays.
        if (out.size() >= kViewpointHistoryLimit)
            break;
        const QString p = entry.trimmed().isEmpty() ? QString() : QDir::cleanPath(entry.trimmed());
        if (!p.isEmpty()
            && std::none_of(out.cbegin(), out.cend(), [&p](const QString& e) { return core::samePath(e, p); }))
            out.append(p);
    }
    return out;
}

}  // namespace grid
