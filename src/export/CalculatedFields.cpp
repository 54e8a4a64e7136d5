#include "export/CalculatedFields.h"
#include "core/ErrorOut.h"

#include "core/ProjectDataset.h"
#include "core/WorkerThreads.h"
#include "core/archive/LineSequence.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <vector>
#include "core/Nan.h"

namespace {

using core::kNaN;
const QString kAttributePrefix = QStringLiteral("att:");

struct Builtin {
    const char* id;
    const char* label;
    double core::Station::*member;
};

const Builtin kBuiltins[] = {
    {"__station", QT_TRANSLATE_NOOP("QObject", "Station"), &core::Station::station},
    {"__logical_index", QT_TRANSLATE_NOOP("QObject", "Logical Index"), &core::Station::fid},
    {"__east", QT_TRANSLATE_NOOP("QObject", "Easting"), &core::Station::easting},
    {"__north", QT_TRANSLATE_NOOP("QObject", "Northing"), &core::Station::northing},
    {"__rl", QT_TRANSLATE_NOOP("QObject", "RL"), &core::Station::rl},
};

const Builtin* findBuiltin(const QString& fieldId)
{
    for (const Builtin& b : kBuiltins) {
        if (fieldId == QLatin1String(b.id))
            return &b;
    }
    return nullptr;
}

using core::fail;

double sampleAt(const CalculatedFieldValue& v, int j)
{
    if (!v.isArray)
        return v.scalar;
    return j < v.values.size() ? v.values.at(j) : kNaN;
}

double combine(int op, double a, double b)
{
    switch (CalculatedFieldOperator(op)) {
    case CalculatedFieldOperator::PreferAElseB:
        return std::isfinite(a) ? a : (std::isfinite(b) ? b : kNaN);
    case CalculatedFieldOperator::Add:
    case CalculatedFieldOperator::Subtract:
    case CalculatedFieldOperator::Multiply:
    case CalculatedFieldOperator::Divide:
        break;
    default:
        return kNaN;
    }
    if (!std::isfinite(a) || !std::isfinite(b))
        return kNaN;
    switch (CalculatedFieldOperator(op)) {
    case CalculatedFieldOperator::Add:
        return a + b;
    case CalculatedFieldOperator::Subtract:
        return a - b;
    case CalculatedFieldOperator::Multiply:
        return a * b;
    default: {
        // dB/dt values are routinely far below 1e-12, so only a zero divisor is refused; a
        // quotient beyond the double range is null too.
        if (b == 0.0)
            return kNaN;
        const double q = a / b;
        return std::isfinite(q) ? q : kNaN;
    }
    }
}

QList<double> indexAxis(int n)
{
    QList<double> axis;
    axis.reserve(n);
    for (int i = 0; i < n; ++i)
        axis.append(double(i));
    return axis;
}

// A null result of the line shape; arrays keep the station's own axis when it fits.
CalculatedFieldValue nullResult(bool isArray, int m, const CalculatedFieldValue* input)
{
    CalculatedFieldValue r;
    if (!isArray)
        return r;
    r.isArray = true;
    r.values = QList<double>(m, kNaN);
    r.axis = input && input->isArray && input->axis.size() == m ? input->axis : indexAxis(m);
    return r;
}

void setSample(CalculatedFieldValue& v, int j, double value)
{
    if (v.isArray)
        v.values[j] = value;
    else
        v.scalar = value;
}

// Per-station lookups run for every station of a project: no allocation on the way.
QStringView channelNameView(const QString& fieldId)
{
    QStringView id(fieldId);
    if (id.startsWith(kAttributePrefix))
        id = id.mid(kAttributePrefix.size());
    return id.trimmed();
}

int channelIndex(const core::Station& station, QStringView sought)
{
    if (sought.isEmpty())
        return -1;
    for (int i = 0; i < station.series.size(); ++i) {
        if (QStringView(station.series.at(i).name).trimmed().compare(sought, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

}  // namespace

void addCalculateFieldsChannelNames(const core::Line& line, QSet<QString>& names, QList<QString>& previous)
{
    core::archive::addLineChannelNames(line, names, previous);
}

QList<QPair<QString, QString>> calculateFieldsInputFields(const core::ProjectDataset& dataset)
{
    QList<QPair<QString, QString>> fields;
    for (const Builtin& b : kBuiltins)
        fields.append({QLatin1String(b.id), QObject::tr(b.label)});
    // The walk reads every station of the project: large projects are read in parts side by side,
    // each part taking the next line from a shared counter.
    const qsizetype lineCount = dataset.lines.size();
    qint64 stations = 0;
    for (const core::Line& line : dataset.lines)
        stations += line.stations.size();
    const int parts = int(std::min<qint64>(core::workerThreadsFor(stations, 200000), std::max<qsizetype>(1, lineCount)));
    std::vector<QSet<QString>> found(static_cast<std::size_t>(parts));
    std::atomic<qsizetype> nextLine{0};
    core::runOnWorkerThreads(parts, [&](int part) {
        QSet<QString>& names = found[std::size_t(part)];
        // Neighbouring stations nearly always carry the same channels in the same order: a name
        // equal to the one in the same place of the station before is already counted.
        QList<QString> previous;
        for (qsizetype l = nextLine++; l < lineCount; l = nextLine++)
            addCalculateFieldsChannelNames(dataset.lines.at(l), names, previous);
    });
    QSet<QString> names = std::move(found.front());
    for (std::size_t part = 1; part < found.size(); ++part)
        names.unite(found[part]);
    return calculateFieldsInputFields(names);
}

QList<QPair<QString, QString>> calculateFieldsInputFields(const QSet<QString>& names)
{
    QList<QPair<QString, QString>> fields;
    for (const Builtin& b : kBuiltins)
        fields.append({QLatin1String(b.id), QObject::tr(b.label)});
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    for (const QString& name : std::as_const(sorted))
        fields.append({attributeFieldKey(name), name});
    return fields;
}

QString attributeFieldKey(const QString& name)
{
    return kAttributePrefix + name.trimmed();
}

QString stripAttributePrefix(const QString& fieldId)
{
    return channelNameView(fieldId).toString();
}

bool isBuiltinStationField(const QString& fieldId)
{
    return findBuiltin(fieldId) != nullptr;
}

int stationAuxChannelIndex(const core::Station& station, const QString& name)
{
    return channelIndex(station, QStringView(name).trimmed());
}

bool readStationFieldValues(const core::Station& station, const QString& fieldId, CalculatedFieldValue* out,
                            QString* error)
{
    if (!out)
        return fail(error, QObject::tr("Internal calculation error."));
    if (const Builtin* b = findBuiltin(fieldId)) {
        *out = CalculatedFieldValue{};
        out->scalar = station.*(b->member);
        return true;
    }
    const QStringView name = channelNameView(fieldId);
    const int index = channelIndex(station, name);
    if (index < 0)
        return fail(error, QObject::tr("Field '%1' is not available on this station.").arg(name));
    const core::StationSeries& series = station.series.at(index);
    const qsizetype n = series.samples.size();
    if (n == 0)
        return fail(error, QObject::tr("Field '%1' has no samples on this station.").arg(series.name.trimmed()));
    if (n == 1) {
        out->isArray = false;
        out->scalar = series.samples.first().y();
        out->values.clear();
        out->axis.clear();
        return true;
    }
    out->isArray = true;
    out->scalar = kNaN;
    out->values.clear();
    out->axis.clear();
    out->values.reserve(n);
    out->axis.reserve(n);
    for (const QPointF& p : series.samples) {
        out->values.append(p.y());
        out->axis.append(p.x());
    }
    return true;
}

MissingOperand readBasicOperands(const core::Station& station, const QString& aId, const QString& bId, bool prefer,
                                 bool assign, const std::optional<CalculatedFieldValue>& constantRight,
                                 CalculatedFieldValue& a, CalculatedFieldValue& b,
                                 std::optional<CalculatedFieldValue>& right, QString& error)
{
    if (!readStationFieldValues(station, aId, &a, &error)) {
        if (!prefer)
            return MissingOperand::A;
        a = CalculatedFieldValue{};
    }
    right.reset();
    if (constantRight) {
        right = constantRight;
    } else if (!assign) {
        if (readStationFieldValues(station, bId, &b, &error))
            right = b;
        else if (prefer)
            right = CalculatedFieldValue{};
        else
            return MissingOperand::B;
    }
    return MissingOperand::None;
}


bool evaluateArrayOperation(const CalculatedFieldValue& left, std::optional<CalculatedFieldValue> right, int op,
                            CalculatedFieldValue* out, QString* error)
{
    if (!out)
        return fail(error, QObject::tr("Internal calculation error."));
    if (op == int(CalculatedFieldOperator::Assign)) {
        *out = left;
        return true;
    }
    if (!right)
        return fail(error, QObject::tr("Right-hand operand is missing."));
    const CalculatedFieldValue& r = *right;
    if (left.isArray && r.isArray && left.values.size() != r.values.size())
        return fail(error, QObject::tr("Array fields have mismatched lengths."));
    const int n = int(left.isArray ? left.values.size() : (r.isArray ? r.values.size() : 0));
    if ((left.isArray || r.isArray) && n < 1)
        return fail(error, QObject::tr("Array calculation has no samples."));

    CalculatedFieldValue result;
    if (!left.isArray && !r.isArray) {
        result.scalar = combine(op, left.scalar, r.scalar);
        *out = std::move(result);
        return true;
    }
    result.isArray = true;
    if (left.isArray && left.axis.size() == n)
        result.axis = left.axis;
    else if (r.isArray && r.axis.size() == n)
        result.axis = r.axis;
    else
        result.axis = indexAxis(n);
    result.values.resize(n);
    for (int j = 0; j < n; ++j)
        result.values[j] = combine(op, sampleAt(left, j), sampleAt(r, j));
    *out = std::move(result);
    return true;
}

bool applyFraserFilter(const QList<CalculatedFieldValue>& inputs, const QList<bool>& valid,
                       QList<CalculatedFieldValue>* out, QString* error)
{
    if (!out || valid.size() != inputs.size())
        return fail(error, QObject::tr("Fraser filter input is invalid."));
    const auto first = std::find(valid.begin(), valid.end(), true);
    if (first == valid.end())
        return fail(error, QObject::tr("Fraser filter has no valid station values."));
    const CalculatedFieldValue& shape = inputs.at(int(first - valid.begin()));
    const bool isArray = shape.isArray;
    const int m = isArray ? int(shape.values.size()) : 1;
    if (isArray && m < 1)
        return fail(error, QObject::tr("Fraser filter input has no samples."));
    const int n = int(inputs.size());
    for (int i = 0; i < n; ++i) {
        if (valid.at(i) && (inputs.at(i).isArray != isArray || (isArray && inputs.at(i).values.size() != m)))
            return fail(error, QObject::tr("Fraser filter requires a consistent input shape per line."));
    }
    QList<CalculatedFieldValue> results;
    results.reserve(n);
    for (int i = 0; i < n; ++i)
        results.append(nullResult(isArray, m, valid.at(i) ? &inputs.at(i) : nullptr));
    for (int i = 0; i + 3 < n; ++i) {
        if (!(valid.at(i) && valid.at(i + 1) && valid.at(i + 2) && valid.at(i + 3)))
            continue;
        for (int j = 0; j < m; ++j) {
            const double x0 = sampleAt(inputs.at(i), j), x1 = sampleAt(inputs.at(i + 1), j);
            const double x2 = sampleAt(inputs.at(i + 2), j), x3 = sampleAt(inputs.at(i + 3), j);
            if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(x2) && std::isfinite(x3)))
                continue;
            const double r = (x2 + x3) - (x0 + x1);
            if (std::isfinite(r))
                setSample(results[i + 1], j, r);
        }
    }
    *out = std::move(results);
    return true;
}

namespace {

// The metadata one write made from another. Every station of a project gets an equal channel, so
// when a station's metadata is the very map (shared, or none yet) the last write started from, it
// takes the last result by reference instead of building its own map and 30 time variants again.
struct CalculatedMetadataMemo {
    QVariantMap before;
    QString name;
    bool isArray = false;
    QList<double> times;
    QVariantMap after;
    bool valid = false;
};

bool sameSampleTimes(const QList<double>& times, const core::SampleList& samples)
{
    if (times.size() != samples.size())
        return false;
    for (qsizetype i = 0; i < times.size(); ++i) {
        if (times.at(i) != samples.at(i).x())
            return false;
    }
    return true;
}

void writeCalculatedMetadata(core::StationSeries& channel, bool isArray)
{
    thread_local CalculatedMetadataMemo memo;
    if (memo.valid && memo.isArray == isArray && memo.before.isSharedWith(channel.metadata) && memo.name == channel.name
        && (!isArray || sameSampleTimes(memo.times, channel.samples))) {
        channel.metadata = memo.after;
        return;
    }
    // A map of the station's own is changed in place as before; a shared one is copied on change
    // anyway, so keeping it for the next station costs nothing.
    const bool remember = !channel.metadata.isDetached();
    const QVariantMap before = remember ? channel.metadata : QVariantMap();
    if (isArray) {
        QVariantList times;
        times.reserve(channel.samples.size());
        for (const QPointF& p : channel.samples)
            times.append(p.x());
        channel.metadata.insert(QStringLiteral("component"), channel.name);
        channel.metadata.insert(QStringLiteral("times_msec"), times);
        channel.metadata.insert(QStringLiteral("channel"), channel.name);
    } else {
        channel.metadata.remove(QStringLiteral("times_msec"));
        channel.metadata.remove(QStringLiteral("channel"));
    }
    channel.metadata.insert(QStringLiteral("generated_by"), QStringLiteral("field_calculator"));
    channel.metadata.remove(QStringLiteral("updated_at_utc"));
    if (!remember)
        return;
    memo.before = before;
    memo.name = channel.name;
    memo.isArray = isArray;
    memo.times.clear();
    if (isArray) {
        memo.times.reserve(channel.samples.size());
        for (const QPointF& p : channel.samples)
            memo.times.append(p.x());
    }
    memo.after = channel.metadata;
    memo.valid = true;
}

}  // namespace

bool assignCalculatedField(core::Station& station, const QString& fieldId, const QString& fallbackName,
                           const CalculatedFieldValue& value, QString* error)
{
    if (const Builtin* b = findBuiltin(fieldId)) {
        if (value.isArray)
            return fail(error, QObject::tr("Array results cannot be assigned to built-in scalar fields."));
        station.*(b->member) = value.scalar;
        return true;
    }
    QStringView name = channelNameView(fieldId);
    if (name.isEmpty())
        name = QStringView(fallbackName).trimmed();
    if (name.isEmpty())
        return fail(error, QObject::tr("Output field name is empty."));
    int index = channelIndex(station, name);
    if (index < 0) {
        // Exactly one more entry: a project gains one channel per station, not spare capacity. The
        // station's own channels are moved over; a list shared with another copy of the project is
        // copied once straight into the new one instead of being detached first and then moved.
        QList<core::StationSeries> grown;
        grown.reserve(station.series.size() + 1);
        if (station.series.isDetached()) {
            for (core::StationSeries& existing : station.series)
                grown.append(std::move(existing));
        } else {
            for (const core::StationSeries& existing : std::as_const(station.series))
                grown.append(existing);
        }
        core::StationSeries created;
        created.kind = core::kDerivedSeriesKind;
        grown.append(std::move(created));
        station.series = std::move(grown);
        index = int(station.series.size()) - 1;
    }
    core::StationSeries& channel = station.series[index];
    if (channel.name != name) {
        // Share the caller's text when the name is all of it (the usual case).
        const QString& whole = name.size() == fieldId.size() ? fieldId : fallbackName;
        channel.name = name.size() == whole.size() && name == whole ? whole : name.toString();
    }
    channel.kind = value.isArray ? core::kTemSeriesKind : core::kDerivedSeriesKind;
    channel.samples.clear();
    if (value.isArray) {
        const qsizetype n = value.values.size();
        channel.samples.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const double x = i < value.axis.size() && std::isfinite(value.axis.at(i)) ? value.axis.at(i) : double(i);
            channel.samples.append(QPointF(x, value.values.at(i)));
        }
    } else {
        channel.samples.append(QPointF(0.0, value.scalar));
    }
    writeCalculatedMetadata(channel, value.isArray);
    return true;
}
