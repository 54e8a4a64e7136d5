#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct ProfileRowSettings;

namespace ui {
struct ProfileSeries;
}

// The letters and digits of the trimmed text, lower-cased; "tem" when none remain.
QString normaliseTemComponentKey(const QString& text);
bool sameTemComponentKey(const QString& a, const QString& b);

// Hashes with every key in its normalised form: a canonical key wins over its aliases; aliases
// OR their visibility, and the first alias style met stays.
QHash<QString, bool> normaliseComponentVisibility(const QHash<QString, bool>& visibility);
QHash<QString, int> normaliseComponentStyles(const QHash<QString, int>& styles);

// Stored component lists: "key=value" entries, several per element separated by commas when
// splitCommas is set. Malformed entries are skipped; a later entry overwrites an earlier one.
QHash<QString, bool> parseComponentVisibility(const QStringList& entries);
QHash<QString, int> parseComponentStyles(const QStringList& entries, bool splitCommas = true);
// One "key=value" entry per key, sorted case-sensitively.
QStringList formatComponentVisibility(const QHash<QString, bool>& visibility);
QStringList formatComponentStyles(const QHash<QString, int>& styles);

// Overlays the members of a JSON row object on *row; false when row is null or the text is no
// JSON object.
bool parseProfileRowJson(const QString& text, ProfileRowSettings* row);

namespace ui {

bool componentVisibleInRow(const QString& component, const ProfileRowSettings& row);
bool seriesVisibleInRow(const ProfileSeries& series, const ProfileRowSettings& row);
// "nT/s (log/linear)", "log", the units alone for a linear axis.
QString amplitudeAxisLabel(int scaleMode, const QString& units);
// The units the row's visible TEM series share (case-insensitively); empty when they differ.
QString commonTemUnits(const QList<ProfileSeries>& series, const ProfileRowSettings& row);

}  // namespace ui
