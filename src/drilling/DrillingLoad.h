#pragma once

// Reading a drilling configuration's files into holes with surveys and logs.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

namespace core::drilling {

struct Configuration;
struct Source;

struct SurveyStation {
    double depth = 0.0;
    double azimuth = 0.0;  // degrees clockwise from north, [0, 360)
    double dip = 90.0;     // degrees from horizontal, positive down
};

struct LogSample {
    double from = 0.0;
    double to = 0.0;
    double value = std::numeric_limits<double>::quiet_NaN();
    QString text;
};

struct LogSeries {
    int sourceIndex = 0;
    int channelIndex = 0;
    QList<LogSample> samples;
};

struct Hole {
    QString id;
    double east = 0.0;
    double north = 0.0;
    double rl = std::numeric_limits<double>::quiet_NaN();
    double fileRl = std::numeric_limits<double>::quiet_NaN();
    double depth = std::numeric_limits<double>::quiet_NaN();
    double azimuth = 0.0;
    double dip = 90.0;
    QList<SurveyStation> surveys;
    QList<LogSeries> logs;
    bool designed = false;
};

struct SourceStatistics {
    QString source;
    qint64 rows = 0;
    qint64 accepted = 0;
    qint64 rejected = 0;
    qint64 unmatched = 0;
    qint64 nulls = 0;
};

struct LoadResult {
    static constexpr int kMaxDiagnostics = 100;

    QList<Hole> holes;
    QList<SourceStatistics> sourceStatistics;
    QStringList diagnostics;
    QString error;
    qint64 numericValues = 0;
    qint64 textValues = 0;

    // The counts, then the failure when there is one.
    QString summary() const;
    // The counts alone, for a text that states the failure itself.
    QString countsSummary() const;
    // The diagnostics but the error's own line, for a text that states the error itself.
    QStringList diagnosticsBesideError() const;
    void addDiagnostic(const QString& message);
    // Sets the error, records it as a diagnostic and returns false.
    bool fail(const QString& message);
    void clearHoles();
};

}  // namespace core::drilling

Q_DECLARE_TYPEINFO(core::drilling::SurveyStation, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::LogSample, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::LogSeries, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(core::drilling::Hole, Q_RELOCATABLE_TYPE);

namespace core::drilling {

struct Channel;

// The configuration's channel that a series names; null when its source or channel is missing.
const Channel* seriesChannel(const Configuration& configuration, const LogSeries& series);

// Called with the fields of one record and its physical row number; false stops the read.
using RowVisitor = std::function<bool(const QStringList& fields, qint64 row)>;

// Reads the source's file record by record (quoted line breaks joined). A failure of its own
// goes to `error`; a visitor's false returns false at once and leaves `error` alone.
bool readSourceFile(const Source& source, const RowVisitor& visitor, QString* error);

// Reads every source (collars, then surveys, then logs) and checks the holes. Never throws
// for bad data: a failure is a non-empty `error` with no holes.
LoadResult load(const Configuration& configuration);

}  // namespace core::drilling
