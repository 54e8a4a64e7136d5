/*
 * Decides whether a drilling configuration can be used, and holds the shared rules for dips,
 * channel keys and channel titles. validate() tests the general settings first, then hands the
 * sources in list order to checkSource(), which calls checkChannels() near its end. These two
 * return the first problem as text, with empty text meaning none was found; validate() puts the
 * source number in front and reports it through the error pointer. Nothing is kept between calls
 * apart from the fixed list of mapping keys.
 */
#include "drilling/DrillingConfiguration.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace core::drilling {

namespace {

// Catches enum values that were cast from a stray number. count is the number of enumerators, so
// the literals 2, 3 and 5 passed by the callers must grow when an enum does.
bool inEnum(int value, int count)
{
    return value >= 0 && value < count;
}

// A missing key and a key mapped to blanks both count as unmapped, since value() gives an empty
// string for a key that is not there.
bool isMapped(const Source& source, const QString& key)
{
    return !source.fields.value(key).trimmed().isEmpty();
}

// Returns false so that a check can store its message and leave in one statement; a null error
// drops the text.
bool failWith(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Looks at enabled channels alone, so a disabled one may repeat a field or carry unusable limits
// without blocking the configuration.
QString checkChannels(const Source& source)
{
    QSet<QString> seenFields;
    for (const Channel& channel : source.channels) {
        if (!channel.enabled)
            continue;
        // Fields are compared without outer blanks or case: "Au" and " AU " collide and the second
        // is refused.
        const QString key = channel.field.trimmed().toCaseFolded();
        if (key.isEmpty() || seenFields.contains(key))
            return QStringLiteral("log channel fields must be nonempty and unique.");
        seenFields.insert(key);
        // The order of the limits matters only for a manual range, and their sign only when that
        // range is also logarithmic. The default limits 0 to 100 therefore pass with logarithmic
        // alone, but fail once manualRange is set too, because 0 has no logarithm.
        const bool rangeOk = std::isfinite(channel.minimum) && std::isfinite(channel.maximum)
                             && std::isfinite(channel.width) && channel.width > 0.0
                             && (!channel.manualRange || channel.minimum < channel.maximum)
                             && (!(channel.manualRange && channel.logarithmic) || channel.minimum > 0.0);
        if (!rangeOk)
            return QStringLiteral("invalid channel width/range (logarithmic limits must be positive).");
        if (!channel.borderColour.isValid() || !std::isfinite(channel.borderWidth) || channel.borderWidth < 0.5
            || channel.borderWidth > 100.0)
            return QStringLiteral("border colour must be valid; border width must be 0.5 to 100 pixels.");
        if (!inEnum(static_cast<int>(channel.style), 5))
            return QStringLiteral("unknown channel style.");
        // Text has no magnitude to plot, so both curve styles and the logarithm are refused for
        // it.
        if (!channel.numeric
            && (channel.logarithmic
                || (channel.style != ChannelStyle::Colour && channel.style != ChannelStyle::LeftColour
                    && channel.style != ChannelStyle::RightColour)))
            return QStringLiteral("text channels require colour style without logarithms.");
    }
    return {};
}

// The first problem of one source, without its numbered prefix; empty when it is usable.
QString checkSource(const Source& source)
{
    // Must come before the switch on role below, where an unknown value would match no case and
    // add no required columns.
    if (!inEnum(static_cast<int>(source.role), 3))
        return QStringLiteral("unknown role.");
    const QChar d = source.delimiter;
    if (source.path.trimmed().isEmpty() || source.headerRow < 1 || d == QChar(0) || d == QLatin1Char('"')
        || d == QLatin1Char('\n') || d == QLatin1Char('\r'))
        return QStringLiteral("provide a path, positive header row and valid delimiter.");
    if (!std::isfinite(source.nullValue) || !std::isfinite(source.defaultAzimuth)
        || !std::isfinite(source.defaultDip))
        return QStringLiteral("null value and orientation defaults must be finite.");
    if (!inEnum(static_cast<int>(source.dipConvention), 3))
        return QStringLiteral("unknown dip convention.");
    // The limits apply after conversion, so the accepted input depends on the convention:
    // FromVertical takes 0 to 180, and 200 becomes -110 and is refused.
    const double dip = dipFromConvention(source.defaultDip, source.dipConvention);
    if (dip < -90.0 || dip > 90.0)
        return QStringLiteral("default dip is outside its convention's valid range.");

    QStringList required{QStringLiteral("holeId")};
    switch (source.role) {
    case SourceRole::Collar:
        required << QStringLiteral("east") << QStringLiteral("north");
        break;
    case SourceRole::Survey:
        required << QStringLiteral("depth") << QStringLiteral("azimuth") << QStringLiteral("dip");
        break;
    case SourceRole::Log:
        // A log is located either by depth or by from/to. With depth mapped, even one of from and
        // to is a conflict; without it, both become required.
        if (isMapped(source, QStringLiteral("depth"))) {
            if (isMapped(source, QStringLiteral("from")) || isMapped(source, QStringLiteral("to")))
                return QStringLiteral("choose depth points OR from/to intervals, not both.");
        } else {
            required << QStringLiteral("from") << QStringLiteral("to");
        }
        if (source.channels.isEmpty())
            return QStringLiteral("select at least one log channel.");
        break;
    }

    // Two keys may not read the same column. Blank mappings are skipped first, otherwise two
    // unmapped keys would count as a duplicate.
    QSet<QString> mappedFields;
    for (auto it = source.fields.cbegin(); it != source.fields.cend(); ++it) {
        if (!mappingKeys().contains(it.key()))
            return QStringLiteral("unknown mapping key ") + it.key();
        const QString value = it.value().trimmed().toCaseFolded();
        if (value.isEmpty())
            continue;
        if (mappedFields.contains(value))
            return QStringLiteral("one CSV field is mapped to multiple roles: ") + it.value();
        mappedFields.insert(value);
    }
    for (const QString& key : required) {
        if (!isMapped(source, key))
            return QStringLiteral("map ") + key;
    }

    const QString channelProblem = checkChannels(source);
    if (!channelProblem.isEmpty())
        return channelProblem;
    // An empty channel list was refused earlier; this catches a list whose channels are all
    // switched off.
    if (source.role == SourceRole::Log
        && std::none_of(source.channels.cbegin(), source.channels.cend(),
                        [](const Channel& c) { return c.enabled; }))
        return QStringLiteral("select at least one enabled log channel.");
    return {};
}

}  // namespace

const QStringList& mappingKeys()
{
    static const QStringList keys{QStringLiteral("holeId"), QStringLiteral("east"),    QStringLiteral("north"),
                                  QStringLiteral("rl"),     QStringLiteral("depth"),   QStringLiteral("azimuth"),
                                  QStringLiteral("dip"),    QStringLiteral("from"),    QStringLiteral("to")};
    return keys;
}

double dipFromConvention(double value, DipConvention convention)
{
    // Worked values: -60 in NegativeDown and 30 in FromVertical both give 60. PositiveDown is
    // already the internal form and leaves the switch unchanged.
    switch (convention) {
    case DipConvention::NegativeDown:
        return -value;
    case DipConvention::FromVertical:
        return 90.0 - value;
    case DipConvention::PositiveDown:
        break;
    }
    return value;
}

QString channelKey(const Channel& channel)
{
    // Name " Gold " with units "g/t" gives "gold", a line feed, "g/t". Units keep their case, so
    // "ppm" and "PPM" make different keys.
    const QString display = channel.name.isEmpty() ? channel.field : channel.name;
    return display.trimmed().toCaseFolded() + QLatin1Char('\n') + channel.units;
}

bool Configuration::validate(QString* error) const
{
    const auto finiteNonNegative = [](double v) { return std::isfinite(v) && v >= 0.0; };
    if (!finiteNonNegative(foreground) || !finiteNonNegative(background) || !finiteNonNegative(endMargin)
        || !std::isfinite(markerSize) || markerSize <= 0.0 || !colour.isValid())
        return failWith(error, QStringLiteral("Display distances must be finite and nonnegative; marker size must be "
                                              "positive."));
    if (!inEnum(static_cast<int>(elevationPolicy), 3))
        return failWith(error, QStringLiteral("Unknown elevation policy."));
    if (!inEnum(static_cast<int>(searchMode), 2))
        return failWith(error, QStringLiteral("Unknown section search mode."));
    if (!std::isfinite(depthTickSpacing) || depthTickSpacing < 1.0)
        return failWith(error, QStringLiteral("Depth tick spacing must be finite and at least 1 metre."));
    if (!std::isfinite(planLabelAzimuth) || planLabelAzimuth < 0.0 || planLabelAzimuth > 360.0
        || !std::isfinite(sectionLabelAngle) || sectionLabelAngle < 0.0 || sectionLabelAngle > 180.0)
        return failWith(error, QStringLiteral("Plan label azimuth must be 0-360 degrees; section label angle must "
                                              "be 0-180 degrees."));
    // Both terrain policies need the raster, including the one that tries the file first.
    if (elevationPolicy != ElevationPolicy::File && terrainPath.trimmed().isEmpty())
        return failWith(error, QStringLiteral("Select a terrain raster for the terrain elevation policy."));
    if (designGeoPackage.trimmed().isEmpty())
        return failWith(error, QStringLiteral("Design GeoPackage path is required."));
    if (designHolePrefix.trimmed().isEmpty())
        return failWith(error, QStringLiteral("Design hole prefix is required."));
    // An empty source list passes. Numbers in messages start at 1, so index 0 is reported as
    // "Source 1: ".
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QString problem = checkSource(sources.at(i));
        if (!problem.isEmpty())
            return failWith(error, QStringLiteral("Source %1: ").arg(i + 1) + problem);
    }
    return true;
}

QString channelTitle(const Channel& channel)
{
    const QString name = channel.name.isEmpty() ? channel.field : channel.name;
    return channel.units.isEmpty() ? name : name + QStringLiteral(" [") + channel.units + QLatin1Char(']');
}

void copyChannelDisplay(const Channel& from, Channel* to)
{
    // sameChannelDisplay() relies on this list: a display field added to Channel but not here
    // would be neither copied nor compared as display.
    to->visible = from.visible;
    to->style = from.style;
    to->logarithmic = from.logarithmic;
    to->invert = from.invert;
    to->manualRange = from.manualRange;
    to->minimum = from.minimum;
    to->maximum = from.maximum;
    to->width = from.width;
    to->showBorder = from.showBorder;
    to->borderColour = from.borderColour;
    to->borderWidth = from.borderWidth;
}

bool sameChannelDisplay(const Channel& a, const Channel& b)
{
    // Overwrites the display part of a copy of b with that of a. If the copy still equals b, the
    // display parts agree; differing names or units cannot matter, as both sides take them from b.
    Channel copy = b;
    copyChannelDisplay(a, &copy);
    return copy == b;
}

}  // namespace core::drilling
