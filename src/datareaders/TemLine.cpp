/*
 * Turns parsed TEM profiles into lines of stations that carry series, for a single file, for
 * series attached to a line already in memory, or for a whole project. All three paths go through
 * readTemProfile and stationsOf, which merges entries of the same station text across profiles. A
 * project load reads its files on worker threads, groups them by line number on the calling
 * thread, builds the lines on worker threads again and then saves a manifest. In both worker
 * stages an atomic counter hands out the slots to write, so no lock is taken.
 */
#include "datareaders/TemLine.h"

#include "core/Line.h"
#include "core/StationReassign.h"
#include "core/WorkerThreads.h"
#include "datareaders/TemFields.h"
#include "datareaders/TemPath.h"
#include "datareaders/TemProfile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/SafeWrite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qirdata {

namespace {

const QString kSignature = QStringLiteral("native-tem-v1");

QVariantList toVariantList(const QList<double>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const double v : values)
        list.append(v);
    return list;
}

// The metadata every series of one component in one file shares. Kept per component so that
// thousands of series share one map instead of building their own.
class SeriesMetadata {
public:
    // Header keys and values are converted once here, not per series. The object keeps a reference
    // to the profile, which must outlive it.
    explicit SeriesMetadata(const TemProfile& profile) : m_profile(profile)
    {
        for (auto it = profile.header.cbegin(); it != profile.header.cend(); ++it)
            m_header.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
        m_units = QString::fromUtf8(temHeaderValue(profile.header, "UNITS"));
    }

    // The returned reference points into m_byComponent, so it holds only until the next call,
    // which may clear or grow the hash; appendTemSeries copies it at once.
    const QVariantMap& forComponent(const QByteArray& component, const TemProfileReading& reading)
    {
        if (!sameTiming(reading)) {
            // A file has one timing; anything else starts afresh.
            m_byComponent.clear();
            // Holding these lists also keeps their buffers alive, so a later list cannot come to
            // lie at the same address and pass for the same timing in sameTiming.
            m_times = reading.times;
            m_widths = reading.widths;
        }
        const auto it = m_byComponent.constFind(component);
        if (it != m_byComponent.cend())
            return *it;
        QVariantMap map;
        map.insert(QStringLiteral("component"), QString::fromUtf8(component));
        map.insert(QStringLiteral("units"), m_units);
        map.insert(QStringLiteral("times_msec"), toVariantList(reading.times));
        if (!reading.widths.isEmpty())
            map.insert(QStringLiteral("widths_msec"), toVariantList(reading.widths));
        map.insert(QStringLiteral("header"), m_header);
        map.insert(QStringLiteral("textFormat"), m_profile.textFormat);
        return *m_byComponent.insert(component, map);
    }

private:
    // Compares buffer addresses, not numbers. QList shares its buffer between copies, and
    // TemRowReader gives its readings copies of the same two lists, so they match without a walk
    // over the values. Equal numbers in separate buffers merely cause the maps to be built again.
    bool sameTiming(const TemProfileReading& reading) const
    {
        return reading.times.constData() == m_times.constData() && reading.widths.constData() == m_widths.constData();
    }

    const TemProfile& m_profile;
    QVariantMap m_header;
    QString m_units;
    QList<double> m_times;
    QList<double> m_widths;
    QHash<QByteArray, QVariantMap> m_byComponent;
};

// The TEM series of one profile entry, one per reading.
void appendTemSeries(QList<core::StationSeries>& out, const TemProfileStation& entry, SeriesMetadata& metadata)
{
    const QString component = QString::fromUtf8(entry.component);
    for (qsizetype d = 0; d < entry.readings.size(); ++d) {
        const TemProfileReading& reading = entry.readings[d];
        core::StationSeries& s = out.emplace_back();
        s.kind = core::kTemSeriesKind;
        s.name = component;
        s.samples.resize(reading.values.size());
        QPointF* samples = s.samples.mutableData();
        for (qsizetype i = 0; i < reading.values.size(); ++i)
            samples[i] = QPointF(reading.times.value(i, std::nan("")), reading.values[i]);
        // The map stays shared until something changes it, so a lone reading adds no copy. With
        // two readings the insert below gives decayIndex 0 and 1, and the two series then have
        // maps of their own.
        s.metadata = metadata.forComponent(entry.component, reading);
        if (entry.readings.size() > 1)
            s.metadata.insert(QStringLiteral("decayIndex"), int(d));
    }
}

// Stations of the profiles by station text, in order of first appearance.
QList<core::Station> stationsOf(const QList<TemProfile>& profiles, const QString& lineId, const QString& sourcePath,
                                bool withAuxiliary)
{
    QList<core::Station> stations;
    // Holds indexes rather than pointers because stations may move its elements as it grows. The
    // key is the text as written, so "100" and "100.0" make two stations.
    QHash<QByteArray, qsizetype> byText;
    for (const TemProfile& profile : profiles) {
        SeriesMetadata metadata(profile);
        const QStringList columnNames = profile.textFormat.value(QStringLiteral("columns")).toStringList();
        QList<QByteArray> columns;
        for (const QString& column : columnNames)
            columns.append(column.toUtf8());
        for (const TemProfileStation& entry : profile.stations) {
            auto it = byText.constFind(entry.stationText);
            if (it == byText.cend()) {
                core::Station& s = stations.emplace_back();
                // Place and elevation come from the entry that first brings the text; later
                // entries, such as another component's, only add series.
                s.station = entry.station;
                s.easting = entry.east;
                s.northing = entry.north;
                s.rl = entry.elevation;
                s.lineId = lineId;
                s.sourcePath = sourcePath;
                it = byText.insert(entry.stationText, stations.size() - 1);
            }
            core::Station& station = stations[*it];
            appendTemSeries(station.series, entry, metadata);
            if (!withAuxiliary)
                continue;
            // Each label from the station's first entry that has it.
            for (qsizetype c = 0; c < columns.size(); ++c) {
                const double* aux = entry.auxiliary.find(columns[c]);
                const auto held = [&](const core::StationSeries& s) {
                    return s.kind == core::kDerivedSeriesKind && s.name == columnNames[c];
                };
                // Labels without an auxiliary value, such as the channel columns, give null and
                // are passed over. The second test keeps the first value: when the Z and X entries
                // of station 100 both carry DTM, the station gets one DTM series, from the entry
                // that came first.
                if (!aux || std::any_of(station.series.cbegin(), station.series.cend(), held))
                    continue;
                core::StationSeries& s = station.series.emplace_back();
                s.kind = core::kDerivedSeriesKind;
                s.name = columnNames[c];
                s.samples.append(QPointF(0.0, *aux));
            }
        }
    }
    return stations;
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

core::Line buildTemLine(const QList<TemProfile>& profiles, const QStringList& paths)
{
    core::Line line;
    if (profiles.isEmpty())
        return line;
    const qint32 number = profiles.front().lineNumber;
    for (const TemProfile& p : profiles) {
        if (p.lineNumber != number)
            throw std::runtime_error("Multiple line numbers detected in single TEM file");
    }
    line.id = QString::number(number);
    // value(0) gives an empty string for an empty path list. completeBaseName drops just the last
    // suffix, so "a.b.tem" names the line "a.b".
    line.name = QFileInfo(paths.value(0)).completeBaseName();
    line.lineNumber = number;
    line.stations = stationsOf(profiles, line.id, paths.value(0), true);
    line.updateGeometry();
    return line;
}

LineLoadResult loadTemLine(const QString& path)
{
    try {
        return LineLoadResult::success(buildTemLine({readTemProfile(path.toUtf8())}, {path}));
    } catch (const std::exception& e) {
        return LineLoadResult::failure(errorText(e));
    }
}

TemSeriesAttachment loadTemSeriesFromFile(const QString& path, core::Line& line)
{
    TemSeriesAttachment result;
    if (path.isEmpty() || line.stations.isEmpty())
        return result;
    QList<core::Station> fileStations;
    try {
        const TemProfile profile = readTemProfile(path.toUtf8());
        result.warnings = profile.warnings;
        // Auxiliary values are left out, so the file stations carry TEM series alone and the
        // line's derived series stay as they are.
        fileStations = stationsOf({profile}, line.id, path, false);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to load TEM profile" << path << "-" << errorText(e);
        return result;
    }
    result.fileStations = int(fileStations.size());
    // A file station goes to the first target that matches, and the break ends its search, so
    // stationsMatched counts it at most once.
    for (core::Station& fileStation : fileStations) {
        for (core::Station& target : line.stations) {
            if (!std::isfinite(target.station) || !core::nearlyEqual(target.station, fileStation.station))
                continue;
            // The old TEM series are removed first, so that the new ones replace them instead of
            // piling up; series of other kinds stay.
            target.series.removeIf([](const core::StationSeries& s) { return s.kind == core::kTemSeriesKind; });
            target.series.append(fileStation.series);
            ++result.stationsMatched;
            result.seriesAttached += int(fileStation.series.size());
            break;
        }
    }
    return result;
}

bool isNativeTemSource(const QString& path)
{
    if (isTemPath(path))
        return true;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QDir dir(path);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden);
    bool tem = false;
    for (const QFileInfo& f : files) {
        const QString suffix = f.suffix();
        // A "*.cdi" file decides at once, whereas a "*.tem" is just remembered, since a "*.cdi"
        // may still follow: "a.tem" and then "b.cdi" gives false.
        if (suffix.compare(QLatin1String("cdi"), Qt::CaseInsensitive) == 0)
            return false;
        if (suffix.compare(QLatin1String("tem"), Qt::CaseInsensitive) == 0 && f.isFile())
            tem = true;
    }
    return tem;
}

NativeTemProject loadNativeTemProject(const QString& path)
{
    NativeTemProject project;
    project.mappingSignature = kSignature;
    project.timestamp = QDateTime::currentDateTimeUtc();
    const QFileInfo source(path);
    QFileInfoList files;
    QString manifestPath;
    if (source.isDir()) {
        for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files, QDir::Name)) {
            if (isTemPath(f.filePath()))
                files.append(f);
        }
        manifestPath = QDir(path).filePath(QStringLiteral("project.tem.json"));
    } else if (isTemPath(path)) {
        files.append(source);
        manifestPath = source.absoluteFilePath() + QStringLiteral(".project.json");
    }
    // The list is empty both for a folder without TEM files and for a path that is neither a
    // folder nor a TEM file; no manifest is written then.
    if (files.isEmpty()) {
        project.error = QStringLiteral("No TEM files found in %1").arg(path);
        return project;
    }

    // Files are read side by side; what they give is taken in name order, so warnings, errors
    // and the lines come out as a one-by-one read gives them.
    struct FileRead {
        std::optional<TemProfile> profile;
        QString error;
    };
    // Has its full size before the workers start, and a worker writes just the slots whose index
    // it drew, so no lock is needed.
    std::vector<FileRead> reads(std::size_t(files.size()));
    std::atomic<qsizetype> nextFile{0};
    core::runOnWorkerThreads(core::workerThreadsFor(files.size(), 1), [&](int) {
        // nextFile++ hands out an index once. With three files the workers draw 0, 1 and 2 between
        // them, and one that draws 3 or more stops.
        for (qsizetype i = nextFile++; i < files.size(); i = nextFile++) {
            try {
                // A failure is kept as text in its slot, so one bad file does not stop the others.
                // at() reads the list without a detach, which matters with several threads on it.
                reads[std::size_t(i)].profile = readTemProfile(files.at(i).filePath().toUtf8());
            } catch (const std::exception& e) {
                reads[std::size_t(i)].error = errorText(e);
            }
        }
    });

    // Files of one line number make one line, in the order the line first appears.
    QStringList errors;
    std::map<qint32, qsizetype> lineOfNumber;
    QList<QList<TemProfile>> profiles;
    QList<QStringList> paths;
    QJsonArray entries;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QFileInfo& f = files[i];
        FileRead& read = reads[std::size_t(i)];
        if (!read.profile) {
            errors.append(QStringLiteral("%1: %2").arg(f.fileName(), read.error));
            continue;
        }
        TemProfile& profile = *read.profile;
        for (const QString& warning : std::as_const(profile.warnings))
            project.warnings.append(QStringLiteral("%1: %2").arg(f.fileName(), warning));
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), f.fileName());
        entry.insert(QStringLiteral("lineId"), QString::number(profile.lineNumber));
        entry.insert(QStringLiteral("stationCount"), int(profile.stations.size()));
        entries.append(entry);
        const auto [it, inserted] = lineOfNumber.try_emplace(profile.lineNumber, profiles.size());
        if (inserted) {
            profiles.append(QList<TemProfile>());
            paths.append(QStringList());
        }
        // The profile is moved from here, so its warnings, number and station count have to be
        // taken above.
        profiles[it->second].append(std::move(profile));
        paths[it->second].append(f.filePath());
        read.profile.reset();
    }
    reads.clear();

    // Lines are built side by side too; each drops its profiles once built.
    const qsizetype lineCount = profiles.size();
    QList<core::Line> lines(lineCount);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(lineCount));
    // Plain pointers: no thread may reach a list's detach check while others write.
    core::Line* built = lines.data();
    QList<TemProfile>* groups = profiles.data();
    const QStringList* groupPaths = paths.constData();
    std::atomic<qsizetype> nextLine{0};
    core::runOnWorkerThreads(core::workerThreadsFor(lineCount, 1), [&](int) {
        for (qsizetype i = nextLine++; i < lineCount; i = nextLine++) {
            try {
                built[i] = buildTemLine(groups[i], groupPaths[i]);
            } catch (...) {
                failures[std::size_t(i)] = std::current_exception();
            }
            groups[i] = {};
        }
    });
    // Rethrown on the calling thread, the first in line order. Unlike a file that fails to read, a
    // failure here ends the whole load.
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    for (qsizetype i = 0; i < lineCount; ++i)
        project.linePaths.append(paths[i].front());
    project.lines = std::move(lines);

    QJsonObject manifest;
    manifest.insert(QStringLiteral("format"), kSignature);
    manifest.insert(QStringLiteral("files"), entries);
    platform::SafeFile out(manifestPath);
    // Evaluated left to right and stopped at the first failure, so commit is reached only after a
    // successful open and write.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(manifest).toJson()) < 0 || !out.commit())
        project.warnings.append(
            QStringLiteral("Unable to save TEM project manifest %1: %2").arg(manifestPath, out.errorString()));
    project.error = errors.join(QLatin1Char('\n'));
    return project;
}

}  // namespace qirdata
