/*
 * Turns a line's origin, direction and surveyed stations into two tables keyed by distance along
 * the line, one giving station values and one the stations' own sideways offsets. Positions are
 * then mapped through these tables, and the resulting cross offset drives the window test and the
 * text naming distance and compass side. The lookups rely on the ascending, duplicate-free order
 * that buildSectionFrame checks before it hands a frame out.
 */
#include "drilling/SectionShared.h"

// A line's station frame: world positions to stations and offsets, slice styles and offset texts.

namespace core::drilling::section {

namespace {

// QString::number(metres, 'f', 0) without its general formatter: both round a half away from
// zero, and below 2^53 the rounded value is a whole number that converts exactly.
QString wholeMetres(double metres)
{
    if (std::abs(metres) < 9007199254740992.0 && !(metres == 0.0 && std::signbit(metres)))
        return QString::number(qint64(std::round(metres)));
    return QString::number(metres, 'f', 0);
}

// Returns false in every case, so that a caller can report and fail in one statement; a null error
// just drops the message.
bool failWith(QString* error, const char* message)
{
    if (error)
        *error = QString::fromLatin1(message);
    return false;
}

}  // namespace

// offsetSuffix of a point that lies offset across the section.
QString suffixOfOffset(const SectionFrame& frame, double offset)
{
    const double distance = std::abs(offset);
    // Written negated so that a NaN offset also gives an empty text.
    if (!(distance > 1.00000001))
        return {};
    const double sign = offset > 0.0 ? 1.0 : -1.0;
    // The positive side lies to the right of the line's direction. On a line running east (ux = 1,
    // uy = 0) a positive offset gives east 0, north -1, so bearing 180 and "S"; a negative one
    // gives "N".
    const double east = sign * frame.uy;
    const double north = -sign * frame.ux;
    double bearing = std::atan2(east, north) * 180.0 / M_PI;
    if (bearing < 0.0)
        bearing += 360.0;
    static const char* const points[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                         "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    // Each point covers 22.5 degrees centred on its bearing, hence the half step added. The
    // remainder wraps the top end round: 350 gives 361.25 / 22.5, floored to 16, which becomes 0,
    // "N".
    const QLatin1StringView compass(std::isfinite(bearing) ? points[int(std::floor((bearing + 11.25) / 22.5)) % 16]
                                                           : "");
    if (distance < 9007199254740992.0) {
        // wholeMetres' digits, written with the rest into a string made once.
        char digits[20];
        int count = 0;
        // Digits come out lowest first, 120 as 0, 2, 1, and are copied backwards below. Values
        // under 2^53 need at most 16 of the 20 places.
        for (quint64 m = quint64(qint64(std::round(distance))); m > 0 || count == 0; m /= 10)
            digits[count++] = char('0' + m % 10);
        // The 6 counts the fixed characters: two spaces, the brackets, the m and the space before
        // it. The string starts uninitialised, so the writes below must fill exactly this length.
        QString suffix(count + compass.size() + 6, Qt::Uninitialized);
        QChar* out = suffix.data();
        *out++ = u' ';
        *out++ = u'(';
        while (count > 0)
            *out++ = QLatin1Char(digits[--count]);
        *out++ = u' ';
        *out++ = u'm';
        *out++ = u' ';
        for (const char letter : compass)
            *out++ = QLatin1Char(letter);
        *out = u')';
        return suffix;
    }
    // Only distances from 2^53 up, infinity included, get here.
    const QString metres = wholeMetres(distance);
    QString suffix;
    suffix.reserve(metres.size() + compass.size() + 6);
    suffix += QLatin1StringView(" (");
    suffix += metres;
    suffix += QLatin1StringView(" m ");
    suffix += compass;
    suffix += QLatin1Char(')');
    return suffix;
}

// Whether suffixOfOffset gives one text at offsets a and b, where that shows without forming
// it: none for both, or one side (the compass point follows the side alone) and one rounding.
bool sameSuffix(double a, double b)
{
    const double da = std::abs(a);
    const double db = std::abs(b);
    constexpr double near = 1.00000001;
    if (!(da > near) && !(db > near))
        return true;
    constexpr double exact = 9007199254740992.0;
    // 11.6 and 12.4 share a text, as both round to 12, but 12.4 and -12.4 do not. False only means
    // that equality was not shown: huge distances give it even when equal.
    return da > near && db > near && (a > 0.0) == (b > 0.0) && da < exact && db < exact
        && std::round(da) == std::round(db);
}

}  // namespace core::drilling::section

namespace core::drilling {

double SectionFrame::stationAt(double a) const
{
    if (stationTable.isEmpty())
        return a;
    // A single station fixes only a shift, with slope 1 as in slopeAt: an entry at 100 with
    // station 1000 puts 105 at 1005.
    if (stationTable.size() == 1)
        return a + stationTable.first().y() - stationTable.first().x();
    const qsizetype i = section::segmentOf(stationTable, a);
    const QPointF& p = stationTable.at(i);
    return section::TableCursor::valueAt(p, section::TableCursor::slopeOf(p, stationTable.at(i + 1)), a);
}

double SectionFrame::slopeAt(double a) const
{
    if (stationTable.size() < 2)
        return 1.0;
    const qsizetype i = section::segmentOf(stationTable, a);
    return section::TableCursor::slopeOf(stationTable.at(i), stationTable.at(i + 1));
}

double SectionFrame::crossOffset(const QPointF& point) const
{
    // Measured from the station line rather than the straight axis: where the stations themselves
    // lie 3 off the axis, a point 8 off it gets 5.
    return rawCross(point.x(), point.y()) - section::TableCursor(offsetTable).held(along(point.x(), point.y()));
}

bool SectionFrame::inWindow(const QPointF& point, const Configuration& configuration) const
{
    const double a = along(point.x(), point.y());
    const double c = crossOffset(point);
    // The end margin widens the window along the line only; the 1e-8 keeps points on its very edge
    // from dropping out through rounding.
    return a >= startAlong - configuration.endMargin - 1e-8 && a <= endAlong + configuration.endMargin + 1e-8
        && c >= -configuration.background - 1e-8 && c <= configuration.foreground + 1e-8;
}

bool buildSectionFrame(const core::Line& line, SectionFrame* frame, QString* error)
{
    SectionFrame built;
    if (!line.hasStationFrame || !std::isfinite(line.stationOriginEast) || !std::isfinite(line.stationOriginNorth)
        || !std::isfinite(line.stationDirectionEast) || !std::isfinite(line.stationDirectionNorth))
        return section::failWith(error, "Drilling section requires a valid local-grid frame.");
    const double length = std::hypot(line.stationDirectionEast, line.stationDirectionNorth);
    if (!(length >= 1e-12))
        return section::failWith(error, "Drilling section has a degenerate local-grid direction.");
    // Origin and unit direction must be set before the station loop, whose along and rawCross
    // calls on built work from them. A direction of (3, 4) becomes (0.6, 0.8).
    built.originEast = line.stationOriginEast;
    built.originNorth = line.stationOriginNorth;
    built.ux = line.stationDirectionEast / length;
    built.uy = line.stationDirectionNorth / length;
    for (const core::Station& station : line.stations) {
        // An unusable station is left out rather than failing the build; the count is checked
        // after the loop.
        if (!std::isfinite(station.station) || !std::isfinite(station.easting) || !std::isfinite(station.northing))
            continue;
        const double a = built.along(station.easting, station.northing);
        built.stationTable.append({a, station.station});
        built.offsetTable.append({a, built.rawCross(station.easting, station.northing)});
    }
    const auto byAlong = [](const QPointF& p, const QPointF& q) {
        return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
    };
    std::sort(built.stationTable.begin(), built.stationTable.end(), byAlong);
    std::sort(built.offsetTable.begin(), built.offsetTable.end(), byAlong);
    if (built.stationTable.size() < 2)
        return section::failWith(error, "Drilling section needs two finite stations to map world distance to station values.");
    // Neighbours closer than 1e-9 would leave the slope between them undefined or wildly large.
    // The test needs the sorted order, where equal projections stand side by side.
    for (qsizetype i = 1; i < built.stationTable.size(); ++i)
        if (!(built.stationTable.at(i).x() - built.stationTable.at(i - 1).x() >= 1e-9))
            return section::failWith(error, "Drilling section station projections are duplicated; station-axis mapping is "
                                   "ambiguous.");
    const double firstStep = built.stationTable.at(1).y() - built.stationTable.at(0).y();
    // Station values may run either way, but each step must go the way of the first: 300, 200, 100
    // passes, while 100, 200, 150 fails at the step of -50.
    for (qsizetype i = 1; i < built.stationTable.size(); ++i) {
        const double step = built.stationTable.at(i).y() - built.stationTable.at(i - 1).y();
        if (!(std::abs(step) >= 1e-9) || (step > 0.0) != (firstStep > 0.0))
            return section::failWith(error, "Drilling section requires a monotonic, unambiguous station axis.");
    }
    built.startAlong = built.stationTable.first().x();
    built.endAlong = built.stationTable.last().x();
    // The caller's frame is written only once every check has passed, so a failure leaves it as it
    // was; with a null frame the call just validates the line.
    if (frame)
        *frame = std::move(built);
    return true;
}

int sliceLineStyle(double crossOffset, const Configuration& configuration)
{
    return section::styleAt(crossOffset, configuration);
}

QList<double> sliceDashPattern(double crossOffset)
{
    return section::slicePattern(crossOffset);
}

QString offsetSuffix(const SectionFrame& frame, const QPointF& point)
{
    return section::suffixOfOffset(frame, frame.crossOffset(point));
}

QPointF sectionNormalAtDepth(const Hole& hole, double depth, const SectionFrame& frame)
{
    return section::sectionNormalOf(directionAtDepth(hole, depth), frame);
}

}  // namespace core::drilling
