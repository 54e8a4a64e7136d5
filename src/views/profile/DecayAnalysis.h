#pragma once

#include "ui/common/TauSettings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>

struct ProfileRowSettings;

namespace ui {

struct ProfileSeries;

// The thresholds one decay is tested against; both time bounds are inclusive.
struct DecayThresholds {
    double minTimeMs = 0.4;
    std::optional<double> maxTimeMs;
    double minAbsAmplitude = 0.001;
    int minConsecutiveNegative = 2;
    int minStrongNegativeSamples = 3;
    double minNegativeFraction = 0.6;
};

struct DecaySample {
    double timeMs = 0.0;
    double amplitude = 0.0;
};

struct DecayEvaluation {
    int finiteCount = 0;
    int strongCount = 0;
    int longestRun = 0;
    double negativeFraction = 0.0;
    double minimumAmplitude = std::numeric_limits<double>::quiet_NaN();
    double largestStrongMagnitude = 0.0;
    // Magnitudes of every negative sample in the window, strong or not.
    double integratedNegativeMagnitude = 0.0;
    double firstStrongTimeMs = std::numeric_limits<double>::quiet_NaN();
    double lastStrongTimeMs = std::numeric_limits<double>::quiet_NaN();
    bool matches = false;
};

// The one test of a decay for strong, persistent negative values. Samples are taken in the
// order given (time order). A sample counts when its time is finite and inside the window and
// its amplitude is finite; a skipped sample leaves the current run as it is. A negative
// amplitude at least minAbsAmplitude in magnitude is strong; any other counted sample ends the
// run. A match needs a counted sample and all three thresholds, each inclusive.
DecayEvaluation evaluateDecay(std::span<const DecaySample> samples, const DecayThresholds& thresholds);

// What the profile views, their legends and the report draw the analysis overlay with; loaded
// fresh at each use so an edit in the dialog shows at the next redraw.
struct ProfileAnalysisSettings {
    QList<std::pair<int, int>> tauRanges;
    TauFitOptions tauFitOptions;
    QList<TauComponentSetting> tauComponents;
    double minTimeMs = 0.4;
    bool useMaxTime = false;
    double maxTimeMs = 8.0;
    double minAbsAmplitude = 0.001;
    int minConsecutiveNegative = 2;
    int minStrongNegativeSamples = 3;
    double minNegativeFraction = 0.6;
    QSet<QString> selectedComponentKeys;
    bool componentFilterActive = false;
    QString analysisLabel;

    DecayThresholds thresholds() const;
};

// The raw project value of "decayAnalysis/<key>"; invalid when the key is absent.
QVariant readDecayAnalysisSetting(const QString& key);
double readDecayAnalysisDouble(const QString& key, double fallback);
int readDecayAnalysisInt(const QString& key, int fallback);
bool readDecayAnalysisBool(const QString& key, bool fallback);
QString readDecayAnalysisString(const QString& key, const QString& fallback);

ProfileAnalysisSettings loadProfileAnalysisSettings();
// The trimmed aux channel name, "DecayNegStrongFlag" when absent, "Decay analysis" when blank.
QString decayAnalysisLabel();

// A stored component list: a list, or one text whose entries are separated by commas, each
// entry freed of enclosing quotes; blanks and repeats dropped. Keys are not normalised here.
QStringList parseDecayAnalysisComponentKeys(const QVariant& value);

// "decay-analysis-<yyyyMMdd-hhmmss>.csv" in "artifacts-local" of the loaded project's folder,
// or in the home folder when no project is loaded. Nothing is created.
QString defaultDecayAnalysisCsvPath(const QString& projectFolder);

// The options of one project-wide run, as the dialog shows them.
struct DecayAnalysisOptions {
    QStringList selectedComponentKeys;
    double minTimeMs = 0.4;
    std::optional<double> maxTimeMs;
    double minAbsAmplitude = 0.001;
    int minConsecutiveNegative = 2;
    int minStrongNegativeSamples = 3;
    double minNegativeFraction = 0.6;
    bool writeToAuxChannel = false;
    QString auxChannelName;
    bool exportCsv = false;
    QString csvOutputPath;

    DecayThresholds thresholds() const;
};

using DecayInterval = std::pair<double, double>;

// The station intervals to shade for one profile row: the row's TEM gate series (its gates, in
// either order of the bounds, and its visible components) are tested per component and station,
// and the flagged stations grouped by the line's station spacing.
QList<DecayInterval> computeDecayAnalysisIntervals(const QList<ProfileSeries>& series, const ProfileRowSettings& row,
                                                   const ProfileAnalysisSettings& settings);

}  // namespace ui
