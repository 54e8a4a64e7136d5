/*
 * Works out, saves and restores the order in which a project's lines are shown. startLineReorder
 * makes sure the needed lines are loaded, then either applies the order at once or leaves it to
 * continuePendingReorder as loads are reported. The order is stored as line paths, and
 * rebuildLineOrder turns these back into dataset indices and positions. The store holds the
 * lasting order, while m_order and m_positions are derived from it and stay out of date until the
 * next rebuild.
 */
#include "mainwindow/LineOrder.h"

#include "core/DataModel.h"
#include "mainwindow/LineGeometry.h"
#include "settings/AppSettings.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

bool isLoaded(const core::ProjectDataset& dataset, int index)
{
    return index >= 0 && index < dataset.lines.size() && !dataset.lines.at(index).stations.isEmpty();
}

struct Mean {
    double sum = 0.0;
    qint64 count = 0;
    void add(double v)
    {
        // Skipping NaN and infinity keeps one bad coordinate from spoiling the mean: 10, NaN and
        // 20 give 30 / 2 = 15.
        if (std::isfinite(v)) {
            sum += v;
            ++count;
        }
    }
    std::optional<double> value() const
    {
        if (count == 0)
            return std::nullopt;
        return sum / double(count);
    }
};

}  // namespace

QList<ReorderLinesMenuEntry> reorderLinesMenuEntries()
{
    return {
        {QStringLiteral("Line number"), {LineNumberOrder, false}, false},
        {QStringLiteral("Reverse current order"), {SavedOrder, true}, false},
        {QStringLiteral("Sort by Mean East (Ascending)"), {MeanEastOrder, false}, true},
        {QStringLiteral("Sort by Mean East (Descending)"), {MeanEastOrder, true}, false},
        {QStringLiteral("Sort by Mean North (Ascending)"), {MeanNorthOrder, false}, false},
        {QStringLiteral("Sort by Mean North (Descending)"), {MeanNorthOrder, true}, false},
        {QStringLiteral("Sort by Rotated Northing (Ascending)"), {RotatedNorthingOrder, false}, true},
        {QStringLiteral("Sort by Rotated Northing (Descending)"), {RotatedNorthingOrder, true}, false},
    };
}

int indexOfLinePath(const QStringList& linePaths, const QString& name)
{
    if (name.isEmpty())
        return -1;
    const int exact = int(linePaths.indexOf(name));
    if (exact >= 0)
        return exact;
    // A saved entry may name a CDI line by its file name alone.
    const QString fileName = QFileInfo(name).fileName();
    int found = -1;
    for (int i = 0; i < int(linePaths.size()); ++i) {
        if (QFileInfo(linePaths.at(i)).fileName().compare(fileName, Qt::CaseInsensitive) != 0)
            continue;
        // A second match makes the name ambiguous, so none is chosen: with x/L1.cdi and y/L1.cdi,
        // the entry l1.cdi gives -1.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

LineOrder::LineOrder(LineOrderHost& host, settings::AppSettings& store)
    : m_host(host)
    , m_store(store)
{
}

QStringList LineOrder::linePaths() const
{
    const core::DataModel* model = m_host.dataModel();
    return model ? model->dataset().linePaths() : QStringList();
}

int LineOrder::positionOf(int lineIndex) const
{
    return lineIndex >= 0 && lineIndex < m_positions.size() ? m_positions.at(lineIndex) : -1;
}

int LineOrder::clampCdiSelectionIndex(int position) const
{
    // std::clamp needs a lower bound that isn't above the upper one, and an empty order would make
    // the upper one -1.
    if (m_order.isEmpty())
        return 0;
    return std::clamp(position, 0, int(m_order.size()) - 1);
}

// Emptying the awaited set as well makes later load reports for the dropped reorder pass through
// continuePendingReorder without effect.
void LineOrder::cancelPendingReorder()
{
    m_pending = false;
    m_awaited.clear();
}

void LineOrder::handleReorderLines()
{
    if (!m_host.dataModel() || linePaths().size() <= 1)
        return;
    if (const std::optional<LineReorderChoice> choice = m_host.chooseLineReorder())
        startLineReorder(choice->mode, choice->reverse);
}

void LineOrder::startLineReorder(int mode, bool reverse)
{
    cancelPendingReorder();
    if (!m_host.dataModel())
        return;
    m_pendingMode = mode;
    m_pendingReverse = reverse;
    // Set before the lines are requested, because requestLinesForOrdering clears it when an
    // earlier load failure rules out the sort. The check after the call tells that case from lines
    // still loading, as both return false.
    m_pending = true;

    const bool ready = requestLinesForOrdering(mode);
    if (!m_pending)
        return;
    if (ready) {
        m_pending = false;
        applyLineOrder(mode, reverse);
    } else if (!m_awaited.isEmpty()) {
        m_host.showStatusMessage(QStringLiteral("Loading lines to compute ordering..."), 3000);
    }
}

// Asks the host for each line that has no stations and collects those not ready in m_awaited.
// Returns true when nothing is awaited; modes that use only indices or saved paths need no
// loading.
bool LineOrder::requestLinesForOrdering(int mode)
{
    m_awaited.clear();
    if (mode == LineNumberOrder || mode == SavedOrder)
        return true;

    const int count = int(linePaths().size());
    int firstFailed = -1;
    for (int i = 0; i < count; ++i) {
        // Looked up afresh: a load may install a new dataset.
        const core::DataModel* model = m_host.dataModel();
        if (!model)
            break;
        // Tested before the failure list, so a line that has stations doesn't block the sort even
        // if a load of it failed earlier.
        if (isLoaded(model->dataset(), i))
            continue;
        if (m_host.lineLoadFailed(i)) {
            if (firstFailed < 0)
                firstFailed = i;
            continue;
        }
        if (!m_host.ensureLineLoaded(i))
            m_awaited.insert(i);
    }

    if (firstFailed >= 0) {
        QString name = lineDisplayName(firstFailed);
        if (name.isEmpty())
            name = QStringLiteral("a line");
        m_host.showStatusMessage(
            QStringLiteral("Unable to sort lines because %1 failed to load previously.").arg(name), 5000);
        m_awaited.clear();
        m_pending = false;
        return false;
    }
    return m_awaited.isEmpty();
}

void LineOrder::continuePendingReorder(int lineIndex, bool loaded)
{
    // Reports for lines that aren't awaited are ignored. With {2, 5} awaited, the report for 2
    // leaves {5} and the one for 5 starts the sort.
    if (!m_pending || !m_awaited.remove(lineIndex))
        return;
    if (!loaded) {
        // The load failure has its own message.
        cancelPendingReorder();
        return;
    }
    if (m_awaited.isEmpty()) {
        m_pending = false;
        applyLineOrder(m_pendingMode, m_pendingReverse);
    }
}

void LineOrder::applyLineOrder(int mode, bool reverse)
{
    QList<int> order = computeLineOrder(mode);
    if (order.isEmpty())
        return;
    // Turns the entire list round, so lines without a sort key, last in an ascending sort, come
    // first in a descending one.
    if (reverse)
        std::reverse(order.begin(), order.end());

    // Copied before the store is written, so that the comparison below can keep a choice that
    // changes nothing out of the project history.
    const QStringList before = m_store.lineOrder();
    storeLineOrder(order);
    m_host.refreshLineOrderViews();

    if (m_store.lineOrder() == before)
        return;
    QStringList names;
    names.reserve(order.size());
    for (const int index : std::as_const(order))
        names.append(lineDisplayName(index));
    m_host.appendProjectHistory(QStringLiteral("Reorder Lines"),
                                QStringLiteral("Order: %1").arg(names.join(QStringLiteral(", "))));
}

QList<int> LineOrder::computeLineOrder(int mode) const
{
    if (!m_host.dataModel())
        return {};
    const int n = int(linePaths().size());
    if (n == 0)
        return {};

    QList<int> order;
    if (mode == LineNumberOrder) {
        order.reserve(n);
        for (int i = 0; i < n; ++i)
            order.append(i);
        return order;
    }
    if (mode == SavedOrder)
        return storedLineOrder();

    struct SortRecord {
        int index;
        double key;
        bool hasKey;
    };
    QList<SortRecord> records;
    records.reserve(n);
    // Rotated keys depend on a direction shared by the lines, so they are computed once for the
    // dataset; mean keys are found line by line.
    const QList<std::optional<double>> rotated =
        mode == RotatedNorthingOrder ? rotatedNorthings() : QList<std::optional<double>>();
    for (int i = 0; i < n; ++i) {
        const std::optional<double> key =
            mode == RotatedNorthingOrder ? (i < rotated.size() ? rotated.at(i) : std::nullopt)
                                         : lineMeanCoordinate(i, mode);
        records.append(key ? SortRecord{i, *key, true} : SortRecord{i, double(i), false});
    }
    std::stable_sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
        if (a.hasKey != b.hasKey)
            return a.hasKey;
        if (a.hasKey && a.key != b.key)
            return a.key < b.key;
        return a.index < b.index;
    });
    order.reserve(n);
    for (const SortRecord& record : std::as_const(records))
        order.append(record.index);
    return order;
}

// Averages one coordinate over the stations and turns to the host's geometry for the path when no
// station has a finite value. MeanEastOrder reads eastings; the other coordinate modes read
// northings.
std::optional<double> LineOrder::lineMeanCoordinate(int lineIndex, int mode) const
{
    const core::DataModel* model = m_host.dataModel();
    if (!model)
        return std::nullopt;
    if (mode == LineNumberOrder)
        return double(lineIndex);
    const core::ProjectDataset& dataset = model->dataset();
    if (lineIndex < 0 || lineIndex >= dataset.linePaths().size())
        return std::nullopt;

    const bool east = mode == MeanEastOrder;
    if (lineIndex < dataset.lines.size()) {
        Mean mean;
        for (const core::Station& station : dataset.lines.at(lineIndex).stations)
            mean.add(east ? station.easting : station.northing);
        if (const std::optional<double> value = mean.value())
            return value;
    }
    const QString path = dataset.linePaths().at(lineIndex);
    if (path.isEmpty())
        return std::nullopt;
    if (const LineGeometry* geometry = m_host.findLineGeometry(path)) {
        Mean mean;
        for (const LineGeometryPoint& point : geometry->points)
            mean.add(east ? point.east : point.north);
        return mean.value();
    }
    return std::nullopt;
}

// Gives each line its offset across the common line direction. The first pass finds the centroids
// and sums the directions, the second projects the centroids. A line without usable points gets no
// value.
QList<std::optional<double>> LineOrder::rotatedNorthings() const
{
    const core::DataModel* model = m_host.dataModel();
    if (!model)
        return {};
    const core::ProjectDataset& dataset = model->dataset();
    const int n = int(dataset.linePaths().size());

    struct Centroid {
        bool has = false;
        double east = 0.0;
        double north = 0.0;
    };
    QList<Centroid> centroids(n);
    double c = 0.0;
    double s = 0.0;
    QList<QPointF> points;
    for (int i = 0; i < n; ++i) {
        points.clear();
        if (i < dataset.lines.size()) {
            for (const core::Station& station : dataset.lines.at(i).stations) {
                // Both coordinates must be finite here, because the pair is used as one point;
                // lineMeanCoordinate tests each coordinate alone.
                if (std::isfinite(station.easting) && std::isfinite(station.northing))
                    points.append(QPointF(station.easting, station.northing));
            }
        }
        const QString& path = dataset.linePaths().at(i);
        if (points.isEmpty() && !path.isEmpty()) {
            if (const LineGeometry* geometry = m_host.findLineGeometry(path)) {
                for (const LineGeometryPoint& point : geometry->points) {
                    if (std::isfinite(point.east) && std::isfinite(point.north))
                        points.append(QPointF(point.east, point.north));
                }
            }
        }
        if (points.isEmpty())
            continue;

        Centroid& centroid = centroids[i];
        centroid.has = true;
        for (const QPointF& p : std::as_const(points)) {
            centroid.east += p.x();
            centroid.north += p.y();
        }
        centroid.east /= double(points.size());
        centroid.north /= double(points.size());

        if (points.size() >= 2) {
            const double dE = points.last().x() - points.first().x();
            const double dN = points.last().y() - points.first().y();
            const double length = std::hypot(dE, dN);
            if (length > 0.0 && std::isfinite(length)) {
                // The doubled angle makes opposite flight directions count alike.
                const double t = std::atan2(dN, dE);
                // Weighting by length lets long lines count for more than short ones. Headings of
                // 0 and 180 degrees double to 0 and 360, so their vectors add up instead of
                // cancelling.
                c += length * std::cos(2.0 * t);
                s += length * std::sin(2.0 * t);
            }
        }
    }

    QList<std::optional<double>> keys(n);
    // Without a common direction no line gets a key, and computeLineOrder then keeps dataset
    // order. Lines with fewer than two points each lead here.
    if (c == 0.0 && s == 0.0)
        return keys;
    // Halving undoes the doubling above: a single line at 45 degrees gives a sum at 90 degrees and
    // p at 45.
    const double p = std::atan2(s, c) / 2.0;
    double uEast = std::cos(p);
    double uNorth = std::sin(p);
    if (uEast < 0.0 || (uEast == 0.0 && uNorth > 0.0)) {
        uEast = -uEast;
        uNorth = -uNorth;
    }
    for (int i = 0; i < n; ++i) {
        const Centroid& centroid = centroids.at(i);
        // This is the signed distance from the origin at right angles to the direction. For lines
        // running due east, uEast is 1 and uNorth is 0, so the key is the northing itself.
        if (centroid.has)
            keys[i] = uEast * centroid.north - uNorth * centroid.east;
    }
    return keys;
}

// Resolves the saved entries to dataset indices. Entries that match no line or repeat one are
// dropped, and lines the store doesn't mention follow in dataset order, so each index occurs
// exactly once. With paths [a, b, c] and [c, x, c] saved, the result is [2, 0, 1]. If names is
// given, it receives the paths in the same order.
QList<int> LineOrder::storedLineOrder(QStringList* names) const
{
    if (names)
        names->clear();
    if (!m_host.dataModel())
        return {};
    const QStringList paths = linePaths();
    if (paths.isEmpty())
        return {};

    QHash<QString, int> firstIndex;
    firstIndex.reserve(paths.size());
    for (int i = 0; i < int(paths.size()); ++i) {
        if (!firstIndex.contains(paths.at(i)))
            firstIndex.insert(paths.at(i), i);
    }

    QList<int> order;
    order.reserve(paths.size());
    QList<bool> taken(paths.size(), false);
    const auto take = [&](int index) {
        taken[index] = true;
        order.append(index);
        if (names)
            names->append(paths.at(index));
    };
    for (const QString& entry : m_store.lineOrder()) {
        const auto exact = firstIndex.constFind(entry);
        const int index = exact != firstIndex.constEnd() ? *exact : indexOfLinePath(paths, entry);
        if (index < 0 || taken.at(index))
            continue;
        take(index);
    }
    for (int i = 0; i < int(paths.size()); ++i) {
        if (!taken.at(i))
            take(i);
    }
    return order;
}

// Completes the order before saving it: invalid and repeated indices are skipped, and unlisted
// lines are appended. For three lines, [2, 2, 7] is saved as the paths of 2, 0 and 1.
void LineOrder::storeLineOrder(const QList<int>& order)
{
    const QStringList paths = linePaths();
    QStringList saved;
    saved.reserve(paths.size());
    QList<bool> listed(paths.size(), false);
    for (const int index : order) {
        if (index < 0 || index >= paths.size() || listed.at(index))
            continue;
        listed[index] = true;
        saved.append(paths.at(index));
    }
    for (int i = 0; i < int(paths.size()); ++i) {
        if (!listed.at(i))
            saved.append(paths.at(i));
    }
    if (saved != m_store.lineOrder())
        m_store.setLineOrder(saved);
}

// Has to run after the dataset or the stored order changes, since the indices and positions held
// from before may no longer fit.
void LineOrder::rebuildLineOrder(bool keepCurrentLine)
{
    m_order.clear();
    m_positions.clear();
    if (!m_host.dataModel()) {
        m_currentPosition = 0;
        m_host.setReorderLinesEnabled(false);
        return;
    }

    QStringList names;
    m_order = storedLineOrder(&names);
    m_host.setReorderLinesEnabled(m_order.size() > 1);

    const QStringList paths = linePaths();
    m_positions = QList<int>(paths.size(), -1);
    // Inverts the order so that positionOf needs no search: [2, 0, 1] gives m_positions [1, 2, 0].
    for (int position = 0; position < int(m_order.size()); ++position)
        m_positions[m_order.at(position)] = position;

    // The saved order always lists every line once, by its exact path.
    if (names != m_store.lineOrder())
        m_store.setLineOrder(names);

    // Follows the active line to its new position. If that line isn't found, the old position
    // number stays and is only clamped to the new length.
    if (keepCurrentLine) {
        const QString active = m_host.activeLinePath();
        const int index = active.isEmpty() ? -1 : int(paths.indexOf(active));
        if (positionOf(index) >= 0)
            m_currentPosition = positionOf(index);
    }
    m_currentPosition = clampCdiSelectionIndex(m_currentPosition);
}

// Prefers the name held in the dataset and otherwise takes it from the path, dropping only the
// last suffix: L10.2.cdi becomes L10.2. An index out of range gives an empty string.
QString LineOrder::lineDisplayName(int lineIndex) const
{
    const core::DataModel* model = m_host.dataModel();
    if (!model)
        return {};
    const core::ProjectDataset& dataset = model->dataset();
    if (lineIndex < 0 || lineIndex >= dataset.linePaths().size())
        return {};
    if (lineIndex < dataset.lines.size() && !dataset.lines.at(lineIndex).name.isEmpty())
        return dataset.lines.at(lineIndex).name;
    return QFileInfo(dataset.linePaths().at(lineIndex)).completeBaseName();
}

}  // namespace mainwindow
