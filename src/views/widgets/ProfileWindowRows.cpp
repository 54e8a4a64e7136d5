/*
 * Keeps the display settings of up to eight stacked profile rows and moves them between the
 * project settings, the rows list and the window's controls. The window's own members and widgets
 * mirror the row being edited: storeControlsInRows writes them into rows, and
 * loadActiveRowIntoControls does the reverse. A change of row, row count or channel split
 * therefore stores first, alters rows, loads the controls and then saves. In all-rows mode only
 * the appearance settings are shared, while channel and axis ranges stay with their row. During a
 * restore, restoringSettings keeps half-loaded controls from being stored or saved.
 */
#include "views/widgets/ProfileWindow.h"

#include "settings/AppSettings.h"
#include "settings/SettingsFunctions.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "views/ProfileComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

QString profileKey(const QString& name)
{
    return QStringLiteral("profile/") + name;
}

// Builds the path of one value of one row: row2 and scaleMode give profile/rows/row2/scaleMode.
QString profileRowKey(const QString& rowKey, const QString& name)
{
    return QStringLiteral("profile/rows/%1/%2").arg(rowKey, name);
}

settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

QVariant rawValue(const QString& key, const QVariant& def = {})
{
    return io().value(settings::Scope::Project, key, def);
}

void writeRaw(const QString& key, const QVariant& value)
{
    io().setValue(settings::Scope::Project, key, value);
}

}  // namespace

// Settings

void ProfileWindow::restoreSettings()
{
    // selectEditingRow below checks this flag. Without it, the control values from before the
    // restore would be stored over the rows just read, and then saved.
    restoringSettings = true;
    settings::AppSettings& store = settings::AppSettings::instance();
    const settings::ProfileSettings s = store.profileGroup();
    // The settings group counts channels from one, the members from zero. Stored 5 becomes 4, and
    // stored 1 or less becomes 0; the end is never allowed below the start.
    startChannel = s.startChannel >= 2 ? s.startChannel - 1 : 0;
    endChannel = std::max(startChannel, s.endChannel - 1);
    scaleMode = s.scaleMode;
    colourMode = s.colourMode;
    lineColourLutPath = s.lineColourLutPath.trimmed();
    stackedRowCount = std::clamp(s.stackedRowCount, 1, 8);
    int emphasis = s.emphasiseEveryNthChannel;
    // The raw project value wins over the one from the settings group, and the second spelling is
    // read only if the first is absent. Below 1 turns emphasis off as 0, and 300 is cut to 128.
    if (const QVariant v = rawValue(profileKey("emphasiseEveryNthChannel")); v.isValid())
        emphasis = v.toInt();
    else if (const QVariant old = rawValue(profileKey("emphasizeEveryNthChannel")); old.isValid())
        emphasis = old.toInt();
    emphasiseEveryNthChannel = emphasis < 1 ? 0 : std::min(emphasis, 128);
    lineStrokeWidth = std::clamp(s.lineStrokeWidth, 0.1, 10.0);
    linearLimit = std::clamp(s.linearLimit, 0.0001, 100.0);
    dataStationMin = s.stationMin;
    dataStationMax = s.stationMax;
    dataAmplitudeMin = s.amplitudeMin;
    dataAmplitudeMax = s.amplitudeMax;
    // Visibility is not read at group level, so the template for the rows starts with none.
    componentVisibility.clear();
    componentStyles = normaliseComponentStyles(parseComponentStyles(s.componentStyles, false));

    // The template holds the group-level values. It fills each row at first and supplies the
    // default for row values that are absent from the settings.
    ProfileRowSettings templ;
    templ.startChannel = startChannel;
    templ.endChannel = endChannel;
    templ.scaleMode = scaleMode;
    templ.colourMode = colourMode;
    templ.lineColourLutPath = lineColourLutPath;
    templ.emphasiseEveryNthChannel = emphasiseEveryNthChannel;
    templ.lineStrokeWidth = lineStrokeWidth;
    templ.linearLimit = linearLimit;
    templ.stationAutoRange = s.stationAutoRange;
    templ.stationMin = s.stationMin;
    templ.stationMax = s.stationMax;
    templ.amplitudeAutoRange = s.amplitudeAutoRange;
    templ.amplitudeMin = s.amplitudeMin;
    templ.amplitudeMax = s.amplitudeMax;
    templ.dataStationMin = dataStationMin;
    templ.dataStationMax = dataStationMax;
    templ.dataAmplitudeMin = dataAmplitudeMin;
    templ.dataAmplitudeMax = dataAmplitudeMax;
    templ.componentVisibility = componentVisibility;
    templ.componentStyles = componentStyles;
    rows = QList<ProfileRowSettings>(stackedRowCount, templ);

    const QStringList states = rawValue(profileKey("rowPanelStates")).toStringList();
    // Also decides further down whether the decay, table and tau boxes may be ticked: with no
    // saved rows they start off, whatever their own settings say.
    hasSavedRowStates = !states.isEmpty();
    if (!states.isEmpty()) {
        // Once row states exist, rows without a usable entry keep the template's ranges and scale
        // but not its component styles.
        for (ProfileRowSettings& row : rows) {
            row.componentVisibility.clear();
            row.componentStyles.clear();
        }
        // The first entry decides the format for the whole list: either each entry is a JSON
        // object with the row's settings, or it is a name such as row1 under which the values are
        // stored separately.
        const bool json = states.first().trimmed().startsWith(QLatin1Char('{'));
        for (qsizetype i = 0; i < std::min(rows.size(), states.size()); ++i) {
            const QString element = states[i].trimmed();
            if (element.isEmpty())
                continue;
            ProfileRowSettings row = templ;
            if (json) {
                // A row is replaced only when its JSON parses; otherwise it keeps the template
                // values set above.
                if (parseProfileRowJson(element, &row))
                    rows[i] = row;
                continue;
            }
            // Looks up one value under this row's name and falls back to the template, so a row
            // with only some keys present still loads completely.
            const auto read = [&element](const char* name, const QVariant& def) {
                return rawValue(profileRowKey(element, QLatin1String(name)), def);
            };
            row.startChannel = read("startChannel", templ.startChannel).toInt();
            row.endChannel = read("endChannel", templ.endChannel).toInt();
            row.scaleMode = settings::parseProfileScaleMode(read("scaleMode", settings::formatProfileScaleMode(templ.scaleMode)).toString());
            row.colourMode = settings::parseProfileColourMode(read("colourMode", settings::formatProfileColourMode(templ.colourMode)).toString());
            row.lineColourLutPath = read("lineColourLutPath", templ.lineColourLutPath).toString().trimmed();
            row.emphasiseEveryNthChannel = read("emphasiseEveryNthChannel", templ.emphasiseEveryNthChannel).toInt();
            row.lineStrokeWidth = read("lineStrokeWidth", templ.lineStrokeWidth).toDouble();
            row.linearLimit = read("linearLimit", templ.linearLimit).toDouble();
            row.stationAutoRange = read("stationAutoRange", templ.stationAutoRange).toBool();
            row.stationMin = read("stationMin", templ.stationMin).toDouble();
            row.stationMax = read("stationMax", templ.stationMax).toDouble();
            row.amplitudeAutoRange = read("amplitudeAutoRange", templ.amplitudeAutoRange).toBool();
            row.amplitudeMin = read("amplitudeMin", templ.amplitudeMin).toDouble();
            row.amplitudeMax = read("amplitudeMax", templ.amplitudeMax).toDouble();
            // An absent key leaves the row's visibility as it is in the template, while a key that
            // is present replaces it, even with an empty list.
            if (const QVariant v = read("componentVisibility", {}); v.isValid())
                row.componentVisibility = normaliseComponentVisibility(parseComponentVisibility(v.toStringList()));
            if (const QVariant v = read("componentStyles", {}); v.isValid())
                row.componentStyles = normaliseComponentStyles(parseComponentStyles(v.toStringList()));
            rows[i] = row;
        }
    }
    // The saved index counts from one. It is clamped because fewer rows may be in use now than
    // when it was saved: index 5 with 3 rows selects the last, index 2.
    activeRow = std::clamp(s.activeRowIndex - 1, 0, stackedRowCount - 1);
    editAllRows = false;
    if (stackedRowsSpin) {
        // Blocking the signal stops the spin box from asking for a row count change while the rows
        // are still being set up.
        const QSignalBlocker block(stackedRowsSpin);
        stackedRowsSpin->setValue(stackedRowCount);
    }
    // The plots and selector entries must match the new row count before a row is selected and
    // loaded into the controls.
    rebuildStackedPlots();
    refreshRowSelector();
    selectEditingRow(activeRow, true);

    const auto setChecked = [](QCheckBox* box, bool checked) {
        if (box) {
            const QSignalBlocker block(box);
            box->setChecked(checked);
        }
    };
    setChecked(decayCheck, hasSavedRowStates && s.showDecayPanel);
    showIndividualDecay = rawValue(profileKey("showIndividualDecay"), showIndividualDecay).toBool();
    setChecked(individualDecayCheck, showIndividualDecay);
    // Single decays are an option of the decay panel, so the box is usable only while that panel
    // is ticked.
    if (individualDecayCheck)
        individualDecayCheck->setEnabled(decayCheck && decayCheck->isChecked());
    showDecayAnalysis = rawValue(profileKey("showDecayAnalysis"), false).toBool();
    setChecked(analysisCheck, showDecayAnalysis);
    setChecked(tableCheck, hasSavedRowStates && rawValue(profileKey("showTablePanel"), true).toBool());
    showTau = hasSavedRowStates && rawValue(profileKey("showTau"), false).toBool();
    setChecked(tauCheck, showTau);
    setChecked(legendCheck, s.showLegend);
    updateStationPanelVisibility();
    if (decayPlotContainer)
        decayPlotContainer->setVisible(!decayCheck || decayCheck->isChecked());
    refreshAnalysisHighlights();
    // The refresh done by selectEditingRow ran before these check boxes and flags were restored,
    // so a visible decay plot is drawn again.
    if (decayPlotContainer && (!decayCheck || decayCheck->isChecked()) && decayPlotContainer->isVisible())
        refreshDecayPlots();
    updateStyleControlsEnabled();
    // Brings the pending value in line, so a later applyPendingStackedRowsChange does not bring
    // back a count from before the restore.
    pendingStackedRowCount = stackedRowCount;
    updateTauControls();
    restoringSettings = false;
}

// Writes the active row and window-wide options through the settings group, and each row in full
// under its own name. The controls go into rows first, because the row values are written from
// there.
void ProfileWindow::saveSettings()
{
    storeControlsInRows();
    // Returns a copy of the active row, or a record built from the members and widgets when no
    // rows exist.
    const auto activeRecord = [this] {
        return rows.isEmpty() ? rowFromCurrentState() : rows[std::clamp(activeRow, 0, int(rows.size()) - 1)];
    };
    const ProfileRowSettings active = activeRecord();
    int s = active.startChannel;
    int e = active.endChannel;
    if (!channels.isEmpty()) {
        // Relies on channels being in ascending order, with the lowest first. With channels 5 to
        // 20, a range of 0 to 12 becomes 5 to 12, and 25 to 30 becomes 20 to 20.
        s = std::max(channels.first(), std::min(channels.last(), s));
        e = std::max(s, std::min(channels.last(), e));
    } else {
        // INT_MIN and INT_MAX stand for open ends. With no channels to resolve them, they collapse
        // to 0 and to the start, which also keeps the e + 1 below from overflowing.
        if (s == INT_MIN)
            s = 0;
        if (e == INT_MAX || e < s)
            e = s;
    }
    startChannel = s;
    endChannel = e;

    settings::AppSettings& store = settings::AppSettings::instance();
    // Turns the zero-based members into the one-based values restoreSettings expects: 4 is stored
    // as 5.
    const int storedStart = std::max(s + 1, 1);
    store.setStartChannel(storedStart);
    store.setEndChannel(std::max(storedStart, e + 1));
    store.setScaleMode(scaleMode);
    store.setLineStrokeWidth(lineStrokeWidth);
    store.setLinearLimit(linearLimit);
    store.setStationAutoRange(stationAutoCheck && stationAutoCheck->isChecked());
    store.setStationMin(stationMinInput ? stationMinInput->value(0.0) : dataStationMin);
    store.setStationMax(stationMaxInput ? stationMaxInput->value(0.0) : dataStationMax);
    store.setAmplitudeAutoRange(amplitudeAutoCheck && amplitudeAutoCheck->isChecked());
    store.setAmplitudeMin(amplitudeMinInput ? amplitudeMinInput->value(0.0) : dataAmplitudeMin);
    store.setAmplitudeMax(amplitudeMaxInput ? amplitudeMaxInput->value(0.0) : dataAmplitudeMax);
    store.setColourMode(colourMode);
    store.setLineColourLutPath(lineColourLutPath.trimmed());
    store.setStackedRowCount(stackedRowsSpin ? stackedRowsSpin->value() : stackedRowCount);
    store.setActiveRowIndex(activeRow + 1);

    QStringList keys;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ProfileRowSettings& row = rows[i];
        // These names are what restoreSettings later finds in rowPanelStates and uses to look up
        // the values, so names and paths must agree in both functions.
        const QString key = QStringLiteral("row%1").arg(i + 1);
        keys.append(key);
        const auto put = [&key](const char* name, const QVariant& value) {
            writeRaw(profileRowKey(key, QLatin1String(name)), value);
        };
        // Row channels are written as they are, without the shift by one used for the group
        // values, and are read back the same way.
        put("startChannel", row.startChannel);
        put("endChannel", row.endChannel);
        put("scaleMode", settings::formatProfileScaleMode(row.scaleMode));
        put("colourMode", settings::formatProfileColourMode(row.colourMode));
        put("lineColourLutPath", row.lineColourLutPath.trimmed());
        put("emphasiseEveryNthChannel", row.emphasiseEveryNthChannel);
        put("lineStrokeWidth", row.lineStrokeWidth);
        put("linearLimit", row.linearLimit);
        put("stationAutoRange", row.stationAutoRange);
        put("stationMin", row.stationMin);
        put("stationMax", row.stationMax);
        put("amplitudeAutoRange", row.amplitudeAutoRange);
        put("amplitudeMin", row.amplitudeMin);
        put("amplitudeMax", row.amplitudeMax);
        put("hiddenComponents", QString());
        put("componentVisibility", formatComponentVisibility(row.componentVisibility));
        put("componentStyles", formatComponentStyles(row.componentStyles));
    }
    // The list of names sets which rows are read back. Going from three rows to two leaves the
    // values of row3 in the store, but nothing refers to them any more.
    writeRaw(profileKey("rowPanelStates"), keys);
    store.setEmphasiseEveryNthChannel(emphasiseEveryNthChannel);
    store.setShowDecayPanel(!decayCheck || decayCheck->isChecked());
    store.setShowLegend(legendCheck && legendCheck->isChecked());
    writeRaw(profileKey("showIndividualDecay"), individualDecayCheck ? individualDecayCheck->isChecked() : showIndividualDecay);
    writeRaw(profileKey("showTau"), tauCheck ? tauCheck->isChecked() : showTau);
    writeRaw(profileKey("showDecayAnalysis"), showDecayAnalysis);
    writeRaw(profileKey("showTablePanel"), !tableCheck || tableCheck->isChecked());
    writeRaw(profileKey("hiddenComponents"), QString());
    store.setComponentStyles(formatComponentStyles(activeRecord().componentStyles));
}

// Rows

void ProfileWindow::ensureRowCount(int count)
{
    // Taken as a copy, since appending may move the list's storage and leave a reference dangling.
    const ProfileRowSettings templ = rows.isEmpty() ? rowFromCurrentState() : rows[std::clamp(activeRow, 0, int(rows.size()) - 1)];
    count = std::clamp(count, 1, 8);
    while (rows.size() < count)
        rows.append(templ);
    while (rows.size() > count)
        rows.removeLast();
    activeRow = std::clamp(activeRow, 0, int(rows.size()) - 1);
}

// Adjusts the list to stackedRowCount before indexing, so out-of-range indexes land on the nearest
// row. The reference holds only until rows changes size again.
ProfileRowSettings& ProfileWindow::rowAt(int index)
{
    ensureRowCount(std::max(stackedRowCount, 1));
    return rows[std::clamp(index, 0, int(rows.size()) - 1)];
}

// Builds a row from the window's members and inputs, for the case where no row exists yet to copy.
// A missing auto check box counts as automatic, and a missing input falls back to the data range.
ProfileRowSettings ProfileWindow::rowFromCurrentState() const
{
    ProfileRowSettings row;
    row.startChannel = startChannel;
    row.endChannel = endChannel;
    row.scaleMode = scaleMode;
    row.colourMode = colourMode;
    row.lineColourLutPath = lineColourLutPath.trimmed();
    row.emphasiseEveryNthChannel = emphasiseEveryNthChannel;
    row.lineStrokeWidth = lineStrokeWidth;
    row.linearLimit = linearLimit;
    row.dataStationMin = dataStationMin;
    row.dataStationMax = dataStationMax;
    row.dataAmplitudeMin = dataAmplitudeMin;
    row.dataAmplitudeMax = dataAmplitudeMax;
    row.stationAutoRange = !stationAutoCheck || stationAutoCheck->isChecked();
    row.stationMin = stationMinInput ? stationMinInput->value(0.0) : dataStationMin;
    row.stationMax = stationMaxInput ? stationMaxInput->value(0.0) : dataStationMax;
    row.amplitudeAutoRange = !amplitudeAutoCheck || amplitudeAutoCheck->isChecked();
    row.amplitudeMin = amplitudeMinInput ? amplitudeMinInput->value(0.0) : dataAmplitudeMin;
    row.amplitudeMax = amplitudeMaxInput ? amplitudeMaxInput->value(0.0) : dataAmplitudeMax;
    row.componentVisibility = componentVisibility;
    row.componentStyles = componentStyles;
    return row;
}

// Copies the edited values into rows. It must run before activeRow or editAllRows changes, because
// those two decide where the values go.
void ProfileWindow::storeControlsInRows()
{
    if (rows.isEmpty())
        ensureRowCount(stackedRowCount);
    const auto visibility = normaliseComponentVisibility(componentVisibility);
    const auto styles = normaliseComponentStyles(componentStyles);
    // The part of a row that can be shared; ranges are left out because rows usually differ in
    // them.
    const auto appearance = [&](ProfileRowSettings& row) {
        row.scaleMode = scaleMode;
        row.colourMode = colourMode;
        row.lineColourLutPath = lineColourLutPath.trimmed();
        row.emphasiseEveryNthChannel = emphasiseEveryNthChannel;
        row.lineStrokeWidth = lineStrokeWidth;
        row.linearLimit = linearLimit;
        row.componentVisibility = visibility;
        row.componentStyles = styles;
    };
    // Returning here leaves the channel and axis ranges of the rows untouched while several are
    // edited at once.
    if (editAllRows) {
        for (ProfileRowSettings& row : rows)
            appearance(row);
        return;
    }
    ProfileRowSettings& row = rowAt(activeRow);
    // Without loaded channels the row keeps its saved range, ready for when data arrives.
    if (!channels.isEmpty()) {
        row.startChannel = startChannel;
        row.endChannel = endChannel;
    }
    appearance(row);
    if (stationAutoCheck)
        row.stationAutoRange = stationAutoCheck->isChecked();
    // While suppressStationRangeSignal is set, the station inputs are not taken as the row's own
    // limits.
    if (!suppressStationRangeSignal && stationMinInput && stationMaxInput) {
        row.stationMin = stationMinInput->value(0.0);
        row.stationMax = stationMaxInput->value(0.0);
    }
    if (amplitudeAutoCheck)
        row.amplitudeAutoRange = amplitudeAutoCheck->isChecked();
    if (amplitudeMinInput && amplitudeMaxInput) {
        row.amplitudeMin = amplitudeMinInput->value(0.0);
        row.amplitudeMax = amplitudeMaxInput->value(0.0);
    }
    row.dataStationMin = dataStationMin;
    row.dataStationMax = dataStationMax;
    row.dataAmplitudeMin = dataAmplitudeMin;
    row.dataAmplitudeMax = dataAmplitudeMax;
}

// Copies the active row into the members and widgets, with signals blocked so that loading a row
// does not count as the user editing it.
void ProfileWindow::loadActiveRowIntoControls()
{
    ensureRowCount(stackedRowCount);
    const ProfileRowSettings source = rows.isEmpty() ? rowFromCurrentState() : rows[std::clamp(activeRow, 0, int(rows.size()) - 1)];
    startChannel = source.startChannel;
    endChannel = source.endChannel;
    scaleMode = source.scaleMode;
    colourMode = source.colourMode;
    lineColourLutPath = source.lineColourLutPath.trimmed();
    emphasiseEveryNthChannel = source.emphasiseEveryNthChannel;
    lineStrokeWidth = source.lineStrokeWidth;
    linearLimit = source.linearLimit;
    dataStationMin = source.dataStationMin;
    dataStationMax = source.dataStationMax;
    dataAmplitudeMin = source.dataAmplitudeMin;
    dataAmplitudeMax = source.dataAmplitudeMax;
    componentVisibility = normaliseComponentVisibility(source.componentVisibility);
    componentStyles = normaliseComponentStyles(source.componentStyles);

    const auto setBox = [](QCheckBox* box, bool checked) {
        if (box) {
            const QSignalBlocker block(box);
            box->setChecked(checked);
        }
    };
    const auto setInput = [](ui::FloatInputWidget* input, double value) {
        if (input) {
            const QSignalBlocker block(input);
            input->setValue(value);
        }
    };
    setBox(stationAutoCheck, source.stationAutoRange);
    setBox(amplitudeAutoCheck, source.amplitudeAutoRange);
    // In automatic mode the inputs show the range of the data, otherwise the limits entered for
    // the row. With data from 0 to 500 and limits of 100 to 200, automatic shows 0 and 500.
    setInput(stationMinInput, source.stationAutoRange ? source.dataStationMin : source.stationMin);
    setInput(stationMaxInput, source.stationAutoRange ? source.dataStationMax : source.stationMax);
    setInput(amplitudeMinInput, source.amplitudeAutoRange ? source.dataAmplitudeMin : source.amplitudeMin);
    setInput(amplitudeMaxInput, source.amplitudeAutoRange ? source.dataAmplitudeMax : source.amplitudeMax);
    setInput(linearLimitInput, linearLimit);
    // One radio is tested on behalf of the group, so the three have to be created together.
    if (scaleLogLinearRadio) {
        QRadioButton* radio = scaleMode == ProfileScaleLog      ? scaleLogRadio
                            : scaleMode == ProfileScaleLinear   ? scaleLinearRadio
                                                                : scaleLogLinearRadio;
        // Checking one radio can uncheck another, which would signal as well, so each of them is
        // blocked.
        const QSignalBlocker a(scaleLogRadio), b(scaleLinearRadio), c(scaleLogLinearRadio);
        radio->setChecked(true);
    }
    if (colourMonoRadio) {
        const QSignalBlocker a(colourMonoRadio), b(colourLutRadio);
        (colourMode == ProfileColourMonochrome ? colourMonoRadio : colourLutRadio)->setChecked(true);
    }
    if (emphasisCombo) {
        const QSignalBlocker block(emphasisCombo);
        // 0 and 1 both mean no emphasis and look up the entry with data 0. A value the list does
        // not offer gives -1 from findData and selects the first entry.
        emphasisCombo->setCurrentIndex(std::max(0, emphasisCombo->findData(emphasiseEveryNthChannel < 2 ? 0 : emphasiseEveryNthChannel)));
    }
    if (lineWidthSpin) {
        const QSignalBlocker block(lineWidthSpin);
        lineWidthSpin->setValue(std::clamp(lineStrokeWidth, 0.1, 10.0));
    }
    rebuildChannelList();
    rebuildComponentControls();
    refreshLutCombo();
    updateStyleControlsEnabled();
    updateAmplitudeLabels();
    updateRowEditingTitle();
}

// Starting a running timer restarts it, so several quick steps leave only the last value pending.
// Without a timer the change is applied at once.
void ProfileWindow::handleStackedRowsSpinChanged(int value)
{
    pendingStackedRowCount = value;
    if (stackedRowsTimer)
        stackedRowsTimer->start();
    else
        setStackedRowCount(value);
}

void ProfileWindow::applyPendingStackedRowsChange()
{
    setStackedRowCount(pendingStackedRowCount);
}

void ProfileWindow::setStackedRowCount(int count)
{
    // Comes before the check for an unchanged count, so control edits reach rows either way.
    storeControlsInRows();
    const int c = std::clamp(count, 1, 8);
    if (c == stackedRowCount)
        return;
    stackedRowCount = c;
    // setValue would otherwise signal a change and queue the same count again.
    if (stackedRowsSpin && stackedRowsSpin->value() != c) {
        const QSignalBlocker block(stackedRowsSpin);
        stackedRowsSpin->setValue(c);
    }
    // With a single row there is nothing to edit together, and the selector offers no entry for
    // it.
    if (c == 1)
        editAllRows = false;
    ensureRowCount(c);
    rebuildStackedPlots();
    refreshRowSelector();
    selectEditingRow(std::min(activeRow, c - 1), true);
    saveSettings();
    replotProfiles();
}

void ProfileWindow::handleRemoveRowClicked()
{
    // In all-rows mode no single row is picked out for removal, and the last remaining row is
    // kept.
    if (editAllRows || stackedRowCount < 2)
        return;
    storeControlsInRows();
    ensureRowCount(stackedRowCount);
    if (rows.size() < 2)
        return;
    const int i = std::clamp(activeRow, 0, int(rows.size()) - 1);
    rows.removeAt(i);
    // Has to follow the removal directly: ensureRowCount works from stackedRowCount and would
    // otherwise append a copy to make up for the missing row.
    stackedRowCount = std::max(1, int(rows.size()));
    if (stackedRowsSpin) {
        const QSignalBlocker block(stackedRowsSpin);
        stackedRowsSpin->setValue(stackedRowCount);
    }
    pendingStackedRowCount = stackedRowCount;
    editAllRows = false;
    // The next row moves into the freed index; after the last row is removed, the one before it
    // becomes active. Removing index 2 of three rows selects index 1.
    activeRow = std::min(i, stackedRowCount - 1);
    rebuildStackedPlots();
    refreshRowSelector();
    // Loaded directly because selectEditingRow would first store the controls, still holding the
    // removed row's values, into the row that took its place. saveSettings stores them too, so it
    // must come after this.
    loadActiveRowIntoControls();
    applyAxisRanges();
    refreshDecayPlots();
    updateRowEditingEnabled();
    saveSettings();
    replotProfiles();
}

// Splits the channels into consecutive blocks, one per row, with the first rows taking one more
// when the split is uneven. Ten channels on three rows give 4, 3 and 3.
void ProfileWindow::handleSpreadChannelsClicked()
{
    const int n = stackedRowCount;
    const int a = int(channels.size());
    if (n <= 0 || a == 0)
        return;
    storeControlsInRows();
    ensureRowCount(n);
    const int q = a / n;
    const int r = a % n;
    int index = 0;
    for (int i = 0; i < n && i < rows.size(); ++i) {
        const int start = index;
        index += q + (i < r ? 1 : 0);
        const int end = index - 1;
        // With fewer channels than rows, the surplus rows get the full range. Two channels on
        // three rows: the third has start 2, past the list, so it takes first() and ends at
        // channels[1].
        rows[i].startChannel = start < a ? channels[start] : channels.first();
        rows[i].endChannel = end >= 0 && end < a ? channels[end] : channels.last();
    }
    // The controls must take over the new range before saveSettings, which stores them into the
    // active row and would put the old range back.
    loadActiveRowIntoControls();
    saveSettings();
    replotProfiles();
}

// Makes one row, or all rows for a negative index, the target of edits. With a single row a
// negative index changes nothing.
void ProfileWindow::selectEditingRow(int index, bool load)
{
    // Values still in the controls belong to the previous row, so they are stored before activeRow
    // moves on.
    if (!restoringSettings)
        storeControlsInRows();
    ensureRowCount(stackedRowCount);
    editAllRows = stackedRowCount > 1 && index < 0;
    const int previous = activeRow;
    // In all-rows mode activeRow stays put, and its settings are the ones shown in the controls.
    if (index >= 0)
        activeRow = std::clamp(index, 0, int(rows.size()) - 1);
    if (load) {
        loadActiveRowIntoControls();
        applyAxisRanges();
        refreshDecayPlots();
    } else {
        updateRowEditingTitle();
    }
    updateRowEditingEnabled();
    if (stackedRowCount > 1) {
        if (editAllRows)
            emit statusMessageRequested(tr("Editing all rows"), 2500);
        else if (activeRow != previous)
            emit statusMessageRequested(tr("Editing row %1 of %2").arg(activeRow + 1).arg(stackedRowCount), 2500);
    }
    // Saving stores the controls again, so in all-rows mode the appearance now shown is copied to
    // the rows here, not at the next edit.
    if (!restoringSettings)
        saveSettings();
}

// Rebuilds the entries with their row index as data, and -1 for all rows, the same value
// selectEditingRow takes. Blocking matters because clear() and addItem change the current index.
void ProfileWindow::refreshRowSelector()
{
    if (!rowSelector)
        return;
    const QSignalBlocker block(rowSelector);
    rowSelector->clear();
    if (stackedRowCount > 1)
        rowSelector->addItem(tr("All rows"), -1);
    for (int i = 0; i < stackedRowCount; ++i)
        rowSelector->addItem(tr("Row %1").arg(i + 1), i);
    const int wanted = editAllRows ? -1 : std::clamp(activeRow, 0, stackedRowCount - 1);
    // findData returns -1 when the entry is missing; the first entry is selected then.
    rowSelector->setCurrentIndex(std::max(0, rowSelector->findData(wanted)));
    rowSelector->setEnabled(stackedRowCount > 1);
}

void ProfileWindow::updateRowEditingTitle()
{
    QString text;
    if (stackedRowCount > 1)
        text = editAllRows ? tr("Editing all profile rows") : tr("Editing row %1 of %2").arg(activeRow + 1).arg(stackedRowCount);
    else
        text = tr("Editing the active profile row");
    if (rowSelector) {
        const QSignalBlocker block(rowSelector);
        const int wanted = editAllRows ? -1 : std::clamp(activeRow, 0, std::max(0, stackedRowCount - 1));
        rowSelector->setCurrentIndex(std::max(0, rowSelector->findData(wanted)));
    }
    setWindowTitle(stackedRowCount > 1 ? tr("Profile \u2014 %1").arg(text) : tr("Profile"));
}

// Ranges are kept per row, so their sections are disabled while all rows are edited. Removal also
// needs a second row, matching the test in handleRemoveRowClicked.
void ProfileWindow::updateRowEditingEnabled()
{
    if (axisRangeSection)
        axisRangeSection->setEnabled(!editAllRows);
    if (channelSection)
        channelSection->setEnabled(!editAllRows);
    if (removeRowButton)
        removeRowButton->setEnabled(!editAllRows && stackedRowCount > 1);
}
