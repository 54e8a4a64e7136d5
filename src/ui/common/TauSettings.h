#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <utility>

namespace ui {

// How Tau is fitted; the stored project values come from loadTauFitOptions().
struct TauFitOptions {
    int method = 0;  // 0 TwoPoint, 1 LogLinear, 2 PowerLaw, 3 V37
    bool positiveOnly = false;
    bool adaptiveNoise = false;
    bool stopAtRise = false;
    int minPoints = 2;
    double v37TolerancePercent = 5.0;

    friend bool operator==(const TauFitOptions& a, const TauFitOptions& b)
    {
        return a.method == b.method && a.positiveOnly == b.positiveOnly
            && a.adaptiveNoise == b.adaptiveNoise && a.stopAtRise == b.stopAtRise
            && a.minPoints == b.minPoints
            && qFuzzyCompare(a.v37TolerancePercent + 1.0, b.v37TolerancePercent + 1.0);
    }
};

struct TauComponentSetting {
    QString name;
    bool enabled = true;
};

// From and To channel, counted from 1; valid when 0 < From < To. Qt registers the pair type
// itself, so a range travels in a QVariant.
using TauChannelRange = std::pair<int, int>;

QList<TauChannelRange> loadTauRanges();
TauFitOptions loadTauFitOptions();
QList<TauComponentSetting> loadTauComponents();
// Stage their writes in the project scope; nothing is flushed.
void saveTauRanges(const QList<TauChannelRange>& ranges);
void saveTauComponents(const QList<TauComponentSetting>& components);

// A component nobody listed counts as enabled.
bool isTauComponentEnabled(const QList<TauComponentSetting>& components, const QString& name);
QString channelLabel(int channel);
QColor seriesPaletteColour(int index);
QString tauMethodName(int method);

}  // namespace ui
