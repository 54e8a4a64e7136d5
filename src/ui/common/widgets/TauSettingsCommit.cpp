/*
 * Commits Tau settings in four steps: compare them with the stored ones, write each value, flush
 * the store and check its status, then append one line to the project history. A failed flush and
 * a failed history entry both go through one warning function, which a test hook can take over.
 * Only the failed flush makes the commit return false.
 */
#include "ui/common/widgets/TauSettingsCommit.h"

#include "core/ProjectHistory.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>

namespace ui {
namespace {

// Null means that real message boxes are shown.
TauWarningHook g_warningHook = nullptr;

void warn(QWidget* parent, const QString& title, const QString& text)
{
    if (g_warningHook) {
        g_warningHook(parent, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

// The order counts: the same components in another sequence are a change. Names that differ only
// in case are not.
bool sameComponents(const QList<TauComponentSetting>& a, const QList<TauComponentSetting>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name.compare(b[i].name, Qt::CaseInsensitive) != 0 || a[i].enabled != b[i].enabled)
            return false;
    return true;
}

QString trTauSettings(const char* text) { return QCoreApplication::translate("TauSettings", text); }

}  // namespace

void setTauWarningHookForTests(TauWarningHook hook) { g_warningHook = hook; }

bool saveTauSettings(const QList<TauChannelRange>& ranges, const TauFitOptions& options,
                     const QList<TauComponentSetting>& components, QWidget* parent)
{
    // Has to come before the setters, which overwrite the values compared here.
    if (ranges == loadTauRanges() && options == loadTauFitOptions() && sameComponents(components, loadTauComponents()))
        return true;

    settings::AppSettings& store = settings::AppSettings::instance();
    saveTauRanges(ranges);
    // Methods 1 to 3 are stored as they are; anything else, such as 4 or -1, becomes 0.
    store.setTauMethod(options.method >= 1 && options.method <= 3 ? options.method : 0);
    store.setTauPositiveOnly(options.positiveOnly);
    store.setTauAdaptiveNoise(options.adaptiveNoise);
    store.setTauStopAtRise(options.stopAtRise);
    store.setTauMinPoints(qMax(2, options.minPoints));
    // A negative tolerance fails the test and is stored as 0.
    store.setTauV37TolerancePercent(options.v37TolerancePercent > 0.0 ? options.v37TolerancePercent : 0.0);
    saveTauComponents(components);

    store.save();
    if (store.io().projectStatus() != QSettings::NoError) {
        warn(parent, trTauSettings("Tau Ranges"), trTauSettings("Unable to save project settings."));
        return false;
    }

    QStringList rangeTexts;
    for (const TauChannelRange& range : ranges)
        rangeTexts << QStringLiteral("%1-%2").arg(channelLabel(range.first), channelLabel(range.second));
    QStringList componentTexts;
    for (const TauComponentSetting& component : components)
        componentTexts << QStringLiteral("%1=%2").arg(component.name, component.enabled ? QStringLiteral("on")
                                                                                         : QStringLiteral("off"));
    // One arg() call with eight strings fills the places in a single pass, so a "%1" inside a
    // component name is not expanded again. The C locale keeps the decimal point the same for
    // every user.
    const QString details =
        trTauSettings("Ranges=%1; method=%2; components=%3; positive only=%4; adaptive noise=%5; stop at rise=%6; "
           "min points=%7; V37 tolerance=%8")
            .arg(rangeTexts.join(QStringLiteral(", ")), tauMethodName(store.tauMethod()),
                 componentTexts.join(QStringLiteral(", ")), QString::number(int(options.positiveOnly)),
                 QString::number(int(options.adaptiveNoise)), QString::number(int(options.stopAtRise)),
                 QString::number(options.minPoints), QLocale::c().toString(options.v37TolerancePercent, 'g', QLocale::FloatingPointShortest));
    QString error;
    // The settings are already flushed here, so a failed history entry warns but does not turn the
    // result into false.
    if (!core::appendProjectHistory(store.io().projectFolder(), QStringLiteral("Tau Ranges"), details, &error))
        warn(parent, trTauSettings("Project history"), error);
    return true;
}

}  // namespace ui
