/*
 * Turns layout JSON in millimetres into a SectionMapLayout in pixels, refusing anything the
 * embedded schema or the extra rules here do not allow. Parsing runs from the schema check through
 * the page and each item to the checks between items, and it fits the page last. Hidden items are
 * checked for content but not kept, so the later steps see visible items only. The schema is also
 * the source of pixel limits, item types and option rules, and it is loaded once per parse and
 * handed to the helpers.
 */
#include "report/SectionMapLayout.h"

#include "report/LayoutFile.h"
#include "report/LayoutJsonChecks.h"
#include "report/ReportErrors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

// Entries missing from the schema read as 0, which checkPixelLimits refuses as an invalid schema
// instead of treating as no limit.
struct PixelLimits {
    double minimumSide = 0.0;
    double maximumSide = 0.0;
    double maximumTotal = 0.0;
};

PixelLimits schemaPixelLimits(const QJsonObject& schema)
{
    const QJsonObject limits = schema.value(QLatin1String("renderPixelLimits")).toObject();
    return {limits.value(QLatin1String("minimumSide")).toDouble(),
            limits.value(QLatin1String("maximumSide")).toDouble(),
            limits.value(QLatin1String("maximumTotal")).toDouble()};
}

// Takes the size as double so that a page can be tested before it is rounded to int.
bool checkPixelLimits(const QJsonObject& schema, double width, double height, QString* error)
{
    const PixelLimits limits = schemaPixelLimits(schema);
    // Written as a negated condition so that a NaN limit fails as well.
    if (!(limits.minimumSide > 0.0 && limits.minimumSide <= limits.maximumSide && limits.maximumTotal > 0.0))
        return reportFailure(error, QObject::tr("Invalid layout pixel limits in the schema."));
    // Both the sides and the area are limited: a page can pass on each side and still have too
    // many pixels in total.
    const bool inside = std::isfinite(width) && std::isfinite(height) && width >= limits.minimumSide
        && width <= limits.maximumSide && height >= limits.minimumSide && height <= limits.maximumSide
        && width * height <= limits.maximumTotal;
    if (inside)
        return true;
    const auto shortest = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return reportFailure(error, QObject::tr("Layout must be %1-%2 pixels per side and at most %3 pixels.")
                                    .arg(shortest(limits.minimumSide), shortest(limits.maximumSide),
                                         shortest(limits.maximumTotal)));
}

// Millimetres at the page's pixels per millimetre, halves away from zero.
int toPixels(double millimetres, double pixelsPerMm)
{
    return static_cast<int>(std::round(millimetres * pixelsPerMm));
}

// Sizes a contents page to the union of its items plus one grid step on each side, and moves the
// items to match. Pages of fixed size are left alone.
bool fitPage(SectionMapLayout& layout, const QJsonObject& schema, QString* error)
{
    if (!layout.fitContents)
        return true;
    QRect bounds(0, 0, 0, 0);
    bool first = true;
    for (const SectionMapLayoutItem& item : layout.items) {
        // The first item seeds the bounds. With no items they stay empty, and the page takes the
        // larger of the minimum side and twice the margin.
        bounds = first ? item.rect : bounds.united(item.rect);
        first = false;
    }
    const int margin = layout.gridSizePixels;
    const int minimumSide = schema.value(QLatin1String("renderPixelLimits"))
                                .toObject()
                                .value(QLatin1String("minimumSide"))
                                .toInt();
    // Items spanning 1000 pixels with a margin of 50 give a page 1100 wide. Where the minimum side
    // is larger, the spare room ends up on the right or at the bottom.
    const int width = std::max(minimumSide, bounds.width() + 2 * margin);
    const int height = std::max(minimumSide, bounds.height() + 2 * margin);
    // The limits are tested before anything moves, so a failure leaves the layout unchanged.
    if (!checkPixelLimits(schema, width, height, error))
        return false;
    // Every item moves by the same amount, which keeps their relative positions. Bounds starting
    // at 300 with a margin of 50 shift by -250, so the leftmost item lands at 50.
    const QPoint shift(margin - bounds.left(), margin - bounds.top());
    for (SectionMapLayoutItem& item : layout.items)
        item.rect.translate(shift);
    layout.pixelSize = QSize(width, height);
    return true;
}

// The colour forms the layout checks accept: #RGB, #RRGGBB, #AARRGGBB, #RRRGGGBBB, #RRRRGGGGBBBB.
bool isColourName(const QString& text)
{
    const qsizetype digits = text.size() - 1;
    if (!text.startsWith(QLatin1Char('#')) || !(digits == 3 || digits == 6 || digits == 8 || digits == 9 || digits == 12))
        return false;
    // Only ASCII hex digits pass; the first character was already found to be the hash sign.
    return std::all_of(text.begin() + 1, text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

// Accepts a format when nothing but separators is left after the tokens are taken out.
// "dd.MM.yyyy" leaves two points and passes; "d MMM yyyy" leaves a "d" and an "M" and fails.
bool isDateFormatAllowed(const QString& format)
{
    // Needed because the final test would accept an empty remainder. A layout without a dateFormat
    // is refused by this line too.
    if (format.isEmpty())
        return false;
    static const QLatin1String tokens[] = {QLatin1String("yyyy"), QLatin1String("MM"), QLatin1String("dd")};
    // Remove the tokens left to right, as one alternation would.
    QString remaining;
    for (qsizetype i = 0; i < format.size();) {
        bool matched = false;
        for (const QLatin1String& token : tokens) {
            if (QStringView(format).mid(i).startsWith(token)) {
                i += token.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            remaining.append(format.at(i++));
    }
    return std::all_of(remaining.begin(), remaining.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('_')
            || c == QLatin1Char('-');
    });
}

// Works out the room the coordinate labels take in each direction and requires 40 pixels more for
// the map. Unrotated northing labels on both sides need a width of 190 + 40 = 230; easting labels
// on both sides need a height of 90 + 40 = 130.
bool checkFlightPathSize(const QRect& rect, const QJsonObject& options)
{
    const QString northing = options.value(QLatin1String("northingLabels")).toString();
    const QString easting = options.value(QLatin1String("eastingLabels")).toString();
    const bool rotated = options.value(QLatin1String("rotateNorthingLabels")).toBool();
    int across = 0;
    if (northing == QLatin1String("Both"))
        across = rotated ? 96 : 190;
    else if (northing == QLatin1String("None"))
        across = 24;
    else if (northing == QLatin1String("Left") || northing == QLatin1String("Right"))
        across = rotated ? 60 : 107;
    int down = 0;
    if (easting == QLatin1String("Both"))
        down = 90;
    else if (easting == QLatin1String("None"))
        down = 24;
    else if (easting == QLatin1String("Top") || easting == QLatin1String("Bottom"))
        down = 57;
    return rect.width() >= across + 40 && rect.height() >= down + 40;
}

// The pixel checks of one visible item.
bool checkVisibleItemSize(const SectionMapLayoutItem& item, const QString& id, QString* error)
{
    const QRect& r = item.rect;
    const QString& type = item.type;
    const QJsonObject& options = item.options;
    // Applies to every type, since a very thin item can round to nothing: 0.04 mm at 254 dpi is 0
    // pixels.
    if (r.width() < 1 || r.height() < 1)
        return reportFailure(error, QObject::tr("Item %1 is too small at the selected DPI.").arg(id));
    const bool plotPanel = isPlotPanelType(type);
    if (plotPanel && (r.width() < 200 || r.height() < 120))
        return reportFailure(error, QObject::tr("Item %1 is too small at the selected DPI.").arg(id));
    // Coordinate labels raise the minimum height of a plot panel from 120 to 170 pixels.
    if (plotPanel && options.value(QLatin1String("showCoordinates")).toBool() && r.height() < 170)
        return reportFailure(error,
                             QObject::tr("Item %1 needs at least 170 pixels of height for coordinate labels.").arg(id));
    // The 300 pixels here and for Tau below match the minimum that applyHorizontalScale enforces
    // after widening, so the two places have to change together.
    if (type == QLatin1String("auxiliary") && auxiliaryUsesRightAxis(options) && r.width() < 300)
        return reportFailure(error, QObject::tr("Auxiliary %1 needs at least 300 pixels for the RHS axis.").arg(id));
    if (type == QLatin1String("profile") && options.value(QLatin1String("showTau")).toBool() && r.width() < 300)
        return reportFailure(error, QObject::tr("Profile %1 needs at least 300 pixels of width for Tau.").arg(id));
    if (type == QLatin1String("cdihistogram") && (r.width() < 250 || r.height() < 180))
        return reportFailure(error, QObject::tr("CDI histogram %1 needs at least 250 by 180 pixels.").arg(id));
    if ((type == QLatin1String("profilelegend") || type == QLatin1String("auxiliarylegend"))
        && (r.width() < 150 || r.height() < 40))
        return reportFailure(error, QObject::tr("Profile legend %1 needs at least 150 by 40 pixels.").arg(id));
    if (type == QLatin1String("colourbar")) {
        const int ticks = options.value(QLatin1String("tickCount")).toInt();
        const bool vertical = options.value(QLatin1String("orientation")).toString() == QLatin1String("Vertical");
        // The bar's length grows with the tick count. Five ticks need a height of 22 * 5 + 41 =
        // 151 when vertical, or a width of 60 * 5 - 44 = 256 when horizontal; with few ticks the
        // fixed minimum applies.
        const int minimumHeight = vertical ? std::max(85, 22 * ticks + 41) : 85;
        const int minimumWidth = vertical ? 115 : std::max(100, 60 * ticks - 44);
        if (r.width() < minimumWidth || r.height() < minimumHeight)
            return reportFailure(error, QObject::tr("Colour bar %1 is too small for its labels.").arg(id));
    }
    if (type == QLatin1String("flightpath") && !checkFlightPathSize(r, options))
        return reportFailure(error, QObject::tr("Map %1 is too small for the selected coordinate axes.").arg(id));
    return true;
}

// The options of one item against its type's rule table.
bool checkItemOptions(const QString& type, const QString& id, const QJsonObject& options,
                      const QJsonObject& rules, QString* error)
{
    // Together the two loops require the options to have exactly the keys of the rule table. No
    // default is filled in here: a missing option is an error.
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        if (!rules.contains(it.key()))
            return reportFailure(error, QObject::tr("Unknown %1 option: %2").arg(type, it.key()));
    }
    for (auto rule = rules.constBegin(); rule != rules.constEnd(); ++rule) {
        const auto value = options.constFind(rule.key());
        if (value == options.constEnd())
            return reportFailure(error, QObject::tr("Missing %1.options.%2.").arg(id, rule.key()));
        // The path starts at the item id, so the message names the item and the option, as in
        // "id.option".
        if (!validateJsonAgainstSchema(*value, rule->toObject(), error, id + QLatin1Char('.') + rule.key()))
            return false;
    }
    return true;
}

// Channel names and colours are checked for hidden plots too; only the need for at least one
// channel is limited to visible ones.
bool checkAuxiliaryChannels(const QString& id, const QJsonObject& options, bool visible, QString* error)
{
    const QJsonArray channels = options.value(QLatin1String("channels")).toArray();
    QSet<QString> fields;
    for (const QJsonValue entry : channels) {
        const QJsonObject channel = entry.toObject();
        // Trimming comes before the comparison, so names that differ only in surrounding spaces
        // count as duplicates, and a name of spaces counts as empty.
        const QString field = channel.value(QLatin1String("field")).toString().trimmed();
        const bool unique = !field.isEmpty() && !fields.contains(field);
        if (!unique || !isColourName(channel.value(QLatin1String("colour")).toString()))
            return reportFailure(error, QObject::tr("Auxiliary %1 needs unique channel names and valid colours.").arg(id));
        fields.insert(field);
    }
    if (visible && channels.isEmpty())
        return reportFailure(error, QObject::tr("Select at least one channel for auxiliary plot %1.").arg(id));
    return true;
}

// One row says that an item of type must hold, in the named option, the id of an item of
// sourceType.
struct Reference {
    const char* type;
    const char* sourceType;
    const char* option;
};

// Expects the list of kept items. Hidden ones are not in it, so a legend that points to a hidden
// plot fails just like one that points to nothing.
bool checkReferences(const QList<SectionMapLayoutItem>& items, QString* error)
{
    static const Reference references[] = {
        {"colourbar", "section", "sectionId"},
        {"cdihistogram", "section", "sectionId"},
        {"profilelegend", "profile", "profileId"},
        {"auxiliarylegend", "auxiliary", "auxiliaryId"},
    };
    for (const SectionMapLayoutItem& item : items) {
        // Types without a row in the table refer to nothing and pass straight through.
        for (const Reference& ref : references) {
            if (item.type != QLatin1String(ref.type))
                continue;
            const QJsonValue wanted = item.options.value(QLatin1String(ref.option));
            // Both type and id have to match, so a colour bar naming the id of a profile is
            // refused.
            const bool found = std::any_of(items.begin(), items.end(), [&](const SectionMapLayoutItem& source) {
                return source.type == QLatin1String(ref.sourceType) && source.item.value(QLatin1String("id")) == wanted;
            });
            if (found)
                continue;
            if (item.type == QLatin1String("colourbar"))
                return reportFailure(error, QObject::tr("Colour bar must reference a visible CDI section."));
            if (item.type == QLatin1String("cdihistogram"))
                return reportFailure(error, QObject::tr("CDI histogram must reference a visible CDI section."));
            if (item.type == QLatin1String("profilelegend"))
                return reportFailure(error, QObject::tr("Profile legend must reference a visible profile."));
            return reportFailure(error, QObject::tr("Auxiliary legend must reference a visible auxiliary plot."));
        }
    }
    return true;
}

}  // namespace

// Reads and parses the resource on every call, so code that needs several parts of the schema
// should keep the returned object. An unreadable or malformed resource gives an empty object.
QJsonObject embeddedLayoutSchema()
{
    QByteArray bytes;
    if (!readLayoutFileBytes(QStringLiteral(":/layout-designer/layout.schema.json"), &bytes, nullptr)) {
        qCritical("Cannot read embedded layout schema");
        return {};
    }
    return QJsonDocument::fromJson(bytes).object();
}

bool layoutRenderPixelLimits(double width, double height, QString* error)
{
    return checkPixelLimits(embeddedLayoutSchema(), width, height, error);
}

// Membership decides the larger minimum size and, in scaled layouts, the rules on stretching and
// on shared X and width. A new type added here takes on all of them.
bool isPlotPanelType(const QString& type)
{
    return type == QLatin1String("profile") || type == QLatin1String("section") || type == QLatin1String("auxiliary")
        || type == QLatin1String("linecontextmap");
}

// One channel on the right axis is enough. A missing or non-boolean rightAxis counts as false.
bool auxiliaryUsesRightAxis(const QJsonObject& options)
{
    const QJsonArray channels = options.value(QLatin1String("channels")).toArray();
    return std::any_of(channels.begin(), channels.end(), [](const QJsonValue& channel) {
        return channel.toObject().value(QLatin1String("rightAxis")).toBool();
    });
}

bool SectionMapLayout::fitPageToContents(QString* error)
{
    // fitPage makes the same test, but returning here avoids loading the schema for a page of
    // fixed size.
    if (!fitContents)
        return true;
    return fitPage(*this, embeddedLayoutSchema(), error);
}

// Writes the destination only after every check has passed, so a failed parse leaves the caller's
// layout as it was.
bool parseSectionMapLayout(const QJsonObject& layout, SectionMapLayout* out, QString* error)
{
    // Clears text from an earlier call, so a successful parse leaves the error empty.
    if (error)
        error->clear();
    if (!out)
        return reportFailure(error, QObject::tr("No layout destination was supplied."));
    const QJsonObject schema = embeddedLayoutSchema();
    if (schema.isEmpty())
        return false;
    if (!validateJsonAgainstSchema(layout, schema, error, QStringLiteral("layout")))
        return false;

    SectionMapLayout result;
    const QJsonObject page = layout.value(QLatin1String("page")).toObject();
    result.dpi = page.value(QLatin1String("dpi")).toInt();
    const double widthMm = page.value(QLatin1String("width")).toDouble();
    const double heightMm = page.value(QLatin1String("height")).toDouble();
    // Pixels per millimetre, the factor for all geometry below: 254 dpi gives 10.
    const double f = result.dpi / 25.4;
    result.fitContents = page.value(QLatin1String("size")).toString() == QLatin1String("FitContents");
    if (!result.fitContents) {
        // The unrounded size is tested first, so an oversized page is refused before it is
        // converted to int.
        if (!checkPixelLimits(schema, widthMm * f, heightMm * f, error))
            return false;
        result.pixelSize = QSize(toPixels(widthMm, f), toPixels(heightMm, f));
    } else {
        const QJsonValue grid = layout.value(QLatin1String("settings")).toObject().value(QLatin1String("gridSize"));
        double gridMm = 5.0;
        // Without a gridSize the 5 mm default stands. At 254 dpi that gives a margin of 50 pixels
        // around the contents.
        if (!grid.isUndefined()) {
            gridMm = grid.toDouble();
            if (!grid.isDouble() || !(gridMm == 1.0 || gridMm == 2.0 || gridMm == 5.0 || gridMm == 10.0))
                return reportFailure(error, QObject::tr("Contents page grid size must be 1, 2, 5 or 10 mm."));
        }
        result.gridSizePixels = toPixels(gridMm, f);
    }

    result.horizontalScale = page.value(QLatin1String("horizontalScale")).toDouble(0.0);
    // The fallback for drawBounds comes from the schema's own default, so changing it there
    // changes layouts that leave the key out.
    const bool boundsDefault = schema.value(QLatin1String("properties"))
                                   .toObject()
                                   .value(QLatin1String("page"))
                                   .toObject()
                                   .value(QLatin1String("properties"))
                                   .toObject()
                                   .value(QLatin1String("drawBounds"))
                                   .toObject()
                                   .value(QLatin1String("default"))
                                   .toBool(false);
    result.drawBounds = page.value(QLatin1String("drawBounds")).toBool(boundsDefault);
    result.reportData = layout.value(QLatin1String("reportData")).toObject();

    if (!isDateFormatAllowed(result.reportData.value(QLatin1String("dateFormat")).toString()))
        return reportFailure(error, QObject::tr("Date format must use yyyy, MM and dd with separators."));

    const QJsonArray itemTypes = schema.value(QLatin1String("itemTypes")).toArray();
    const QJsonObject attributes = schema.value(QLatin1String("attributes")).toObject();
    const PixelLimits limits = schemaPixelLimits(schema);
    // Ids are collected before hidden items are dropped, so a hidden and a visible item cannot
    // share one.
    QSet<QString> ids;
    const QJsonArray items = layout.value(QLatin1String("items")).toArray();
    for (const QJsonValue entry : items) {
        const QJsonObject item = entry.toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        if (!itemTypes.contains(QJsonValue(type)))
            return reportFailure(error, QObject::tr("Unsupported panel type: %1").arg(type));
        const QString id = item.value(QLatin1String("id")).toString();
        if (id.isEmpty() || ids.contains(id))
            return reportFailure(error, QObject::tr("Duplicate/empty item id: %1").arg(id));
        ids.insert(id);

        const double x = item.value(QLatin1String("x")).toDouble();
        const double y = item.value(QLatin1String("y")).toDouble();
        const double w = item.value(QLatin1String("width")).toDouble();
        const double h = item.value(QLatin1String("height")).toDouble();
        // Tested in exact pixels before conversion, and for hidden items as well. The far edges
        // are limited, not just the sizes, so a small item placed too far out also fails.
        if ((x + w) * f > limits.maximumSide || (y + h) * f > limits.maximumSide || w * h * f * f > limits.maximumTotal)
            return reportFailure(error, QObject::tr("Item %1 geometry exceeds the rendering pixel limits.").arg(id));

        const QJsonObject options = item.value(QLatin1String("options")).toObject();
        if (!checkItemOptions(type, id, options, attributes.value(type).toObject(), error))
            return false;
        if (type == QLatin1String("profile")) {
            const bool autoRange = options.value(QLatin1String("amplitudeAutoRange")).toBool();
            // Equal start and end channels are allowed, while the amplitude maximum must be
            // strictly above the minimum. With automatic range the two amplitudes are not
            // compared.
            if (options.value(QLatin1String("endChannel")).toDouble() < options.value(QLatin1String("startChannel")).toDouble()
                || (!autoRange
                    && options.value(QLatin1String("amplitudeMax")).toDouble()
                        <= options.value(QLatin1String("amplitudeMin")).toDouble()))
                return reportFailure(error, QObject::tr("Invalid profile channel/amplitude range for %1.").arg(id));
        }
        const bool visible = item.value(QLatin1String("visible")).toBool(false);
        if (type == QLatin1String("auxiliary") && !checkAuxiliaryChannels(id, options, visible, error))
            return false;
        if (type == QLatin1String("section") && !isColourName(options.value(QLatin1String("txHeightColour")).toString()))
            return reportFailure(error, QObject::tr("Invalid Tx height line colour for %1.").arg(id));
        // Everything above applies to hidden items as well, so showing one later cannot bring up
        // an unchecked option. The pixel size rules below are for visible items only.
        if (!visible)
            continue;

        SectionMapLayoutItem kept;
        kept.type = type;
        // Position and size are rounded separately, so a right edge can differ slightly from its
        // exact place: x and width of 10.04 mm at 254 dpi give 100 + 100, not 201.
        kept.rect = QRect(toPixels(x, f), toPixels(y, f), toPixels(w, f), toPixels(h, f));
        kept.text = item.value(QLatin1String("text")).toString();
        kept.stretch = item.value(QLatin1String("stretch")).toBool();
        // The raw JSON is kept because the sort reads z from it and the reference check reads the
        // id.
        kept.item = item;
        kept.options = options;
        if (!checkVisibleItemSize(kept, id, error))
            return false;
        result.items.append(std::move(kept));
    }

    // Orders items from the lowest z upwards. The sort has to be stable so that items with equal z
    // keep their order in the file; a missing z counts as 0.
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const SectionMapLayoutItem& a, const SectionMapLayoutItem& b) {
                         return a.item.value(QLatin1String("z")).toInt() < b.item.value(QLatin1String("z")).toInt();
                     });
    if (!validateScaledLayout(result, error))
        return false;
    // Can only run once all items are collected, since a legend may come before the plot it refers
    // to.
    if (!checkReferences(result.items, error))
        return false;
    // Fitting comes last because it needs the full set of visible items. It shifts them all
    // equally, so the shared X checked above still holds; applyHorizontalScale fits again after
    // changing widths.
    if (!fitPage(result, schema, error))
        return false;
    *out = std::move(result);
    return true;
}

}  // namespace ui
