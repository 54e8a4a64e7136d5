/*
 * Recognises columns by comparing normalised header labels with tables of known names per role.
 * bestColumn scores the columns of one table, and findRoleColumn compares the winners of several
 * roles. isMostlyNumericColumn is independent of the names and looks at the cells instead.
 */
#include "import/ColumnRecognition.h"

#include <cmath>
#include <utility>

namespace qirdata {

namespace {

using core::archive::ImportRole;

// The keys must be written as normalizeColumnNameKey leaves a label, in lower case with letters
// and digits only; any other key could never match.
struct ColumnNameKeys {
    QStringList exact;
    QStringList partial;
    // What a label matched only through "utm" must say besides it to count for this axis.
    QStringList utmAxis;
};

QStringList keys(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QLatin1String(name));
    return list;
}

// The tables are built on first use and live until the program ends, so the returned pointers stay
// valid. Null means the role has no names.
const ColumnNameKeys* roleKeys(ImportRole role)
{
    static const ColumnNameKeys line{keys({"line", "lineid", "linecode", "linename", "linenumber"}),
                                     keys({"line", "flightline"}), {}};
    static const ColumnNameKeys easting{keys({"east", "easting", "x", "xcoord", "xcoordinate"}),
                                        keys({"east", "utm", "xcoord"}), keys({"x", "e", "east", "easting"})};
    static const ColumnNameKeys northing{keys({"north", "northing", "y", "ycoord", "ycoordinate"}),
                                         keys({"north", "utm", "ycoord"}), keys({"y", "n", "north", "northing"})};
    static const ColumnNameKeys station{keys({"station", "stn", "distance", "chainage"}),
                                        keys({"station", "dist", "chain"}), {}};
    static const ColumnNameKeys fiducial{keys({"fid", "fiducial"}), keys({"fiducial"}), {}};
    // "Elev" alone, not as a part: layer arrays are often named Elev_1, Elev_2, ...
    static const ColumnNameKeys ground{keys({"dtm", "dem", "elevation", "elev", "groundelevation", "groundelev",
                                             "topo", "topography", "terrain"}),
                                       keys({"dtm", "groundelev"}), {}};
    switch (role) {
    case ImportRole::LineId: return &line;
    case ImportRole::Easting: return &easting;
    case ImportRole::Northing: return &northing;
    case ImportRole::Station: return &station;
    case ImportRole::Fiducial: return &fiducial;
    case ImportRole::Dem: return &ground;
    default: return nullptr;
    }
}

// The best untaken column of one table with its score; (-1, 0) when none scores.
std::pair<int, int> bestColumn(const QStringList& labels, const QStringList& exactKeys, const QStringList& partialKeys,
                               const QSet<int>& taken, const QStringList* utmAxisKeys)
{
    static const QString utm = QStringLiteral("utm");
    int best = -1;
    int bestScore = 0;
    for (int column = 0; column < labels.size(); ++column) {
        if (taken.contains(column))
            continue;
        const QString key = normalizeColumnNameKey(labels.at(column));
        if (key.isEmpty())
            continue;
        int score = 0;
        // An exact key outranks any partial one: "Easting" scores 100, while "East_GDA" becomes
        // "eastgda" and scores 60 through "east".
        if (exactKeys.contains(key)) {
            score = 100;
        } else {
            for (const QString& partial : partialKeys) {
                // An empty partial key has to be skipped, because every string contains the empty
                // string.
                if (partial.isEmpty() || !key.contains(partial))
                    continue;
                // "utm" names the projection, not the axis: "Y_UTM" is no easting.
                if (utmAxisKeys && partial == utm && !utmAxisKeys->contains(QString(key).remove(utm)))
                    continue;
                score = 60;
                break;
            }
        }
        // The strict comparison keeps the leftmost column among equal scores.
        if (score > bestScore) {
            bestScore = score;
            best = column;
        }
    }
    return {best, bestScore};
}

// "12,5" is read as 12.5 on the second try. "1,234.5" holds both signs and is refused, and so are
// texts that parse to infinity or NaN.
bool isFiniteNumber(const QString& cell)
{
    bool ok = false;
    double value = cell.toDouble(&ok);  // C locale
    if (!ok && cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('.')))
        value = QString(cell).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(value);
}

}  // namespace

// "DTM_AHD" becomes "dtmahd". A label without any a-z letter or digit gives an empty key, which
// the column search skips.
QString normalizeColumnNameKey(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    QString key;
    key.reserve(lower.size());
    for (const QChar c : lower) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            key.append(c);
    }
    return key;
}

int findColumnByKeys(const QStringList& labels, const QStringList& exactKeys, const QStringList& partialKeys,
                     const QSet<int>& taken, const QStringList* utmAxisKeys)
{
    return bestColumn(labels, exactKeys, partialKeys, taken, utmAxisKeys).first;
}

int findRoleColumn(const QStringList& labels, std::initializer_list<ImportRole> roles, const QSet<int>& taken)
{
    int best = -1;
    int bestScore = 0;
    for (const ImportRole role : roles) {
        const ColumnNameKeys* table = roleKeys(role);
        if (!table)
            continue;
        const auto [column, score] = bestColumn(labels, table->exact, table->partial, taken,
                                                table->utmAxis.isEmpty() ? nullptr : &table->utmAxis);
        // Equal scores go to the lower column, whatever the order of the roles. The test for
        // column >= 0 keeps a role without a match, at score 0, from taking part in a tie.
        if (score > bestScore || (score == bestScore && column >= 0 && column < best)) {
            bestScore = score;
            best = column;
        }
    }
    return best;
}

// Blank cells and rows too short for the column are not counted. Of 40 cells seen, 20 numbers are
// enough; two filled cells are too few even if both are numbers.
bool isMostlyNumericColumn(const QList<QStringList>& rows, int column)
{
    if (column < 0)
        return false;
    int seen = 0;
    int numeric = 0;
    for (const QStringList& row : rows) {
        if (column >= row.size())
            continue;
        const QString cell = row.at(column).trimmed();
        if (cell.isEmpty())
            continue;
        ++seen;
        if (isFiniteNumber(cell))
            ++numeric;
        if (seen >= 40)
            break;
    }
    return seen > 2 && numeric * 2 >= seen;
}

}  // namespace qirdata
