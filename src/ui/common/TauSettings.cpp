/*
 * Loads and stages the Tau channel ranges and components in the project settings, reads the fit
 * options, and supplies channel labels, method names and series colours. Each list is stored as
 * ids under its own key, with an entry's fields below that key and id; the id list alone decides
 * which entries are read and in what order. Loaders drop unusable entries and repeats, while
 * savers drop only unusable ones.
 */
#include "ui/common/TauSettings.h"

#include "core/TemComponentKey.h"

#include "settings/AppSettings.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace ui {
namespace {

const QString kRanges = QStringLiteral("tau/ranges");
const QString kComponents = QStringLiteral("tau/components");

settings::SettingsIO& io() { return settings::AppSettings::instance().io(); }

QVariant projectValue(const QString& key) { return io().value(settings::Scope::Project, key); }

// For example "tau/ranges/range1/fromChannel".
QString entryKey(const QString& prefix, const QString& id, const QString& sub)
{
    return prefix + QLatin1Char('/') + id + QLatin1Char('/') + sub;
}


}  // namespace

QList<TauChannelRange> loadTauRanges()
{
    QList<TauChannelRange> ranges;
    const QStringList ids = projectValue(kRanges).toStringList();
    for (const QString& id : ids) {
        if (id.trimmed().isEmpty())
            continue;
        bool fromOk = false;
        bool toOk = false;
        const int from = projectValue(entryKey(kRanges, id, QStringLiteral("fromChannel"))).toInt(&fromOk);
        const int to = projectValue(entryKey(kRanges, id, QStringLiteral("toChannel"))).toInt(&toOk);
        // A missing or non-numeric field fails its flag. Equal channels are refused too, so a
        // range spans at least two channels.
        if (!fromOk || !toOk || from <= 0 || from >= to)
            continue;
        const TauChannelRange range{from, to};
        if (!ranges.contains(range))
            ranges.append(range);
    }
    return ranges;
}

TauFitOptions loadTauFitOptions()
{
    const settings::AppSettings& store = settings::AppSettings::instance();
    TauFitOptions options;
    const int method = store.tauMethod();
    // An unknown method number falls back to 0, TwoPoint, so later code sees 0 to 3 only.
    options.method = method >= 1 && method <= 3 ? method : 0;
    options.positiveOnly = store.tauPositiveOnly();
    options.adaptiveNoise = store.tauAdaptiveNoise();
    options.stopAtRise = store.tauStopAtRise();
    options.minPoints = qMax(2, store.tauMinPoints());
    const double tolerance = store.tauV37TolerancePercent();
    // The comparison is also false for NaN, so NaN, zero and negative tolerances all give 0.
    options.v37TolerancePercent = tolerance > 0.0 ? tolerance : 0.0;
    return options;
}

QList<TauComponentSetting> loadTauComponents()
{
    QList<TauComponentSetting> components;
    const QStringList ids = projectValue(kComponents).toStringList();
    for (const QString& id : ids) {
        if (id.trimmed().isEmpty())
            continue;
        const QString name = projectValue(entryKey(kComponents, id, QStringLiteral("name"))).toString().trimmed();
        if (name.isEmpty())
            continue;
        const QVariant enabled = projectValue(entryKey(kComponents, id, QStringLiteral("enabled")));
        // Names are compared by component key, so two names with the same key count as one
        // component and the first entry wins, with its enabled state.
        const bool known = std::any_of(components.cbegin(), components.cend(), [&](const TauComponentSetting& c) {
            return sameTemComponentKey(c.name, name);
        });
        // An entry stored without an enabled field counts as enabled.
        if (!known)
            components.append({name, enabled.isValid() ? enabled.toBool() : true});
    }
    return components;
}

void saveTauRanges(const QList<TauChannelRange>& ranges)
{
    QStringList ids;
    for (const TauChannelRange& range : ranges) {
        if (range.first <= 0 || range.first >= range.second)
            continue;
        // Numbered by the entries kept so far, so skipped ones leave no gap: if the second of
        // three ranges is invalid, the others become range1 and range2.
        const QString id = QStringLiteral("range%1").arg(ids.size() + 1);
        io().setValue(settings::Scope::Project, entryKey(kRanges, id, QStringLiteral("fromChannel")), range.first);
        io().setValue(settings::Scope::Project, entryKey(kRanges, id, QStringLiteral("toChannel")), range.second);
        ids.append(id);
    }
    // Replacing the id list is what removes entries: fields left by an earlier, longer list are no
    // longer reached. An empty input stores an empty list.
    io().setValue(settings::Scope::Project, kRanges, ids);
}

void saveTauComponents(const QList<TauComponentSetting>& components)
{
    QStringList ids;
    for (const TauComponentSetting& component : components) {
        const QString name = component.name.trimmed();
        if (name.isEmpty())
            continue;
        const QString id = QStringLiteral("component%1").arg(ids.size() + 1);
        io().setValue(settings::Scope::Project, entryKey(kComponents, id, QStringLiteral("name")), name);
        io().setValue(settings::Scope::Project, entryKey(kComponents, id, QStringLiteral("enabled")), component.enabled);
        ids.append(id);
    }
    io().setValue(settings::Scope::Project, kComponents, ids);
}

bool isTauComponentEnabled(const QList<TauComponentSetting>& components, const QString& name)
{
    // Both sides are normalised, so the names need not be spelt alike. The first match decides.
    const QString key = normaliseTemComponentKey(name);
    for (const TauComponentSetting& component : components)
        if (normaliseTemComponentKey(component.name) == key)
            return component.enabled;
    return true;
}

// Pads to two digits: 7 gives CH07, while 123 stays CH123.
QString channelLabel(int channel) { return QStringLiteral("CH%1").arg(channel, 2, 10, QLatin1Char('0')); }

QColor seriesPaletteColour(int index)
{
    // A function-local static: its first construction is thread-safe.
    static const std::array<QColor, 10> palette{
        QColor(230, 40, 40),  QColor(40, 190, 60),  QColor(50, 110, 240), QColor(240, 160, 20),
        QColor(170, 70, 220), QColor(20, 200, 200), QColor(230, 70, 170), QColor(150, 110, 60),
        QColor(160, 200, 40), QColor(130, 130, 130)};
    // Colours repeat after ten, so index 12 gives the same colour as 2. A negative index takes the
    // first, since % would keep its sign and index outside the array.
    return palette[index < 0 ? 0 : std::size_t(index % 10)];
}

QString tauMethodName(int method)
{
    switch (method) {
    case 1: return QStringLiteral("LogLinear");
    case 2: return QStringLiteral("PowerLaw");
    case 3: return QStringLiteral("V37");
    default: return QStringLiteral("TwoPoint");
    }
}

}  // namespace ui
