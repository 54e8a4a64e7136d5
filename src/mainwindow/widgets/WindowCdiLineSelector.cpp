// The CDI line selector: the line order listed in the menu bar, its current entry the active line.
#include "mainwindow/widgets/WindowCdiLineSelector.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/CdiLineSelection.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/SectionSlotPlan.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using windowhelpers::store;

// Position in the returned list equals the combo index, so an index found in it can be passed
// straight to the combo. An item without a valid line contributes an empty string and still keeps
// its place.
QStringList comboItemPaths(const QComboBox* combo)
{
    QStringList paths;
    for (int i = 0; i < combo->count(); ++i)
        paths.append(combo->itemData(i).toString());
    return paths;
}

}  // namespace

int WindowCdiLineSelector::refresh(bool keepCurrentLine)
{
    core::DataModel* model = m_window.dataModel();
    if (!model)
        return -1;
    QComboBox* combo = m_window.menuBarLineSelector().lineCombo();
    LineOrder& order = m_window.lineOrder();
    // The rebuild has to come before order() is read, since the combo, the sections and the chosen
    // entry below all work from this one list.
    order.rebuildLineOrder(keepCurrentLine);
    const QList<int> entries = order.order();
    SectionPipelinePort& sections = *m_window.neighbours().sections;
    sections.setSelectorLines(entries);
    const core::ProjectDataset& dataset = model->dataset();
    // Read before either branch overwrites the setting: the stored path outranks the kept entry
    // index, which may point at a different line once the order has changed.
    const QString stored = store().activeLine();

    int result = -1;
    if (entries.isEmpty()) {
        store().setActiveLine(QString());
        sections.setActiveSelectorIndex(0);
    } else {
        int entry = clampSelectorEntry(sections.activeSelectorIndex(), int(entries.size()));
        if (!stored.isEmpty()) {
            // Goes from path to dataset index to place in the order. With entries {4, 2, 7} and a
            // stored path at dataset index 2, the entry becomes 1; when the look-up finds nothing,
            // the clamped entry stays.
            const int wanted = int(entries.indexOf(int(dataset.linePaths().indexOf(stored))));
            if (wanted >= 0)
                entry = wanted;
        }
        sections.setActiveSelectorIndex(entry);
        const int line = entries.at(entry);
        store().setActiveLine(line >= 0 && line < dataset.lines.size() ? dataset.linePathAt(line) : QString());
        result = entry;
    }
    if (combo) {
        // Clearing and refilling a combo changes its current index several times. Signals stay
        // blocked to the end of this block, so listeners do not take the rebuild for a choice of
        // line.
        const QSignalBlocker block(combo);
        combo->clear();
        for (int i = 0; i < entries.size(); ++i) {
            const int line = entries.at(i);
            const bool valid = line >= 0 && line < dataset.lines.size();
            // Item i stands for entry i of the order, and its data holds the line path. An invalid
            // line still gets an item, with an empty path, because skipping it would shift every
            // later index.
            combo->addItem(cdiSelectorText(dataset, i, valid ? line : -1), valid ? dataset.linePathAt(line) : QString());
        }
        combo->setEnabled(combo->count() > 0);
        combo->setCurrentIndex(result);
    }
    m_window.sectionHistogram().refreshSectionHistogramPanel();
    sections.refreshLineContextMap();
    m_window.viewFeeds().feedProfileWindow(true);
    m_window.viewRefresh().scheduleVisibleLinesUpdate();
    return result;
}

void WindowCdiLineSelector::selectEntry(int index)
{
    QComboBox* combo = m_window.menuBarLineSelector().lineCombo();
    if (!combo || index < 0 || !m_window.dataModel())
        return;
    // With five items, index 9 becomes 4. An empty combo gives -1, which the next check turns
    // away.
    const int entry = std::min(index, combo->count() - 1);
    if (entry < 0)
        return;
    // Only a clamped index moves the combo here. An index in range is expected to be the combo's
    // current one already, which is why selectLineByPath sets it before calling.
    if (entry != index) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(entry);
    }
    // The selector index and the active line are both set before the refreshes below, which are
    // not handed the line.
    m_window.neighbours().sections->setActiveSelectorIndex(entry);
    const QString path = combo->itemData(entry).toString();
    store().setActiveLine(path);
    m_window.sectionHistogram().refreshSectionHistogramPanel();
    m_window.neighbours().sections->refreshLineContextMap();
    m_window.neighbours().sections->updateVisibleLines();
    m_window.viewFeeds().feedProfileWindow();
    const double station = m_window.stationCdi().cursorStation();
    // Without a finite cursor station an empty path is passed in place of the line's.
    m_window.stationCdi().show(std::isfinite(station) ? path : QString(), station);
    m_window.shellPanels().schedulePanelAlignment();
}

void WindowCdiLineSelector::selectLineByPath(const QString& linePath)
{
    QComboBox* combo = m_window.menuBarLineSelector().lineCombo();
    if (linePath.isEmpty() || !combo)
        return;
    const int entry = cdiSelectorItemForPath(comboItemPaths(combo), linePath);
    if (entry < 0)
        return;
    // The line is already current, so just the setting and the profile are brought up to date; the
    // section, histogram and map refreshes of selectEntry are skipped.
    if (entry == combo->currentIndex()) {
        store().setActiveLine(combo->itemData(entry).toString());
        m_window.viewFeeds().feedProfileWindow();
        return;
    }
    {
        // Blocked so that the index change does not also reach listeners; the explicit selectEntry
        // call below does the work once.
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(entry);
    }
    selectEntry(entry);
}

}  // namespace mainwindow
