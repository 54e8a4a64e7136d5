/*
 * Stands in for the main window so that the project controller can run without one. The controller
 * reads and replaces the dataset through dataModel(), and its calls for messages, questions and
 * refreshes are written to public lists and counters. Tests set the answer fields before they act
 * and read the records afterwards. The remaining overrides do nothing or return a fixed value,
 * which keeps the class concrete.
 */
#pragma once

// The window as the project controller sees it, for the controller's tests and the load
// benchmark: no test framework needed.

#include "core/DataModel.h"
#include "mainwindow/project/ProjectHost.h"
#include "mainwindow/project/ProjectMessages.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <memory>

namespace projecttest {

using mainwindow::project::MessageBoxContent;

// The window as the controller sees it: records what it is told and answers the boxes from a
// queue (the default button when the queue is empty).
class FakeHost : public mainwindow::project::ProjectHost {
public:
    // Owned by value, and dataModel() hands out its address, so the host has to outlive whatever
    // uses that pointer.
    core::DataModel model;
    QStringList status;
    QList<MessageBoxContent> boxes;
    // Used from the front, one per box. An answer left over from one step would be given to the
    // next box, so tests assign the whole queue.
    std::deque<int> answers;
    QStringList sectionTitles;
    QStringList subprojects;
    // Set to false to make the host refuse a switch of the digitising project.
    bool digitisingAccepts = true;
    bool calculatedFields = false;
    bool discardCalculatedFields = false;
    int discardQuestions = 0;
    // Counts calls that disable the window; enabling it again does not lower the number.
    int windowDisables = 0;
    QStringList recent;

    core::DataModel* dataModel() override { return &model; }
    int runMessageBox(const MessageBoxContent& box) override
    {
        // Recorded before the answer is chosen, so a box appears here whether its answer was
        // queued or not.
        boxes.append(box);
        if (answers.empty())
            return box.defaultId;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showStatusMessage(const QString& text, int) override { status.append(text); }
    // A clear is logged as an empty string, which keeps its place among the messages.
    // status.last() can therefore be empty.
    void clearStatusMessage() override { status.append(QString()); }
    QStringList enabledSubProjects() const override { return subprojects; }
    bool switchDigitisingProject(const QString&, bool) override { return digitisingAccepts; }
    bool calculatedFieldsInMemory() const override { return calculatedFields; }
    void setCalculatedFieldsInMemory(bool inMemory) override { calculatedFields = inMemory; }
    // Counts the question and returns the prepared answer. It does not reset calculatedFields
    // itself; that has to come through setCalculatedFieldsInMemory, so a test can tell whether the
    // controller did it.
    bool confirmDiscardCalculatedFields() override
    {
        ++discardQuestions;
        return discardCalculatedFields;
    }
    void resetSectionViews(const QString& title) override { sectionTitles.append(title); }
    void setWindowEnabled(bool enabled) override { windowDisables += enabled ? 0 : 1; }
    void rememberRecentProject(const QString& path) override { recent.append(path); }
    // Lines holding stations at each refresh of the auxiliary channel names.
    QList<int> auxNameRefreshes;
    void refreshAuxChannelNames() override
    {
        // Looks at the dataset as it is during the call. A line without stations is a placeholder
        // and is not counted: three lines of which one has been read append a 1.
        int loaded = 0;
        for (const core::Line& line : model.dataset().lines)
            loaded += line.stations.isEmpty() ? 0 : 1;
        auxNameRefreshes.append(loaded);
    }

    // What the controller's tests do not look at.
    bool hasStatusBar() const override { return true; }
    // The startup mode is reported as already consumed, so it stays out of the way of the loads
    // under test.
    int startupMode() const override { return 0; }
    bool startupModeConsumed() const override { return true; }
    void markStartupModeConsumed() override {}
    void refreshSubprojectSelector() override {}
    void resetAnnotationRuntime(bool) override {}
    void refreshAnnotationOverlays() override {}
    void reloadSpatialOverlays() override {}
    bool digitisingEditMode() const override { return false; }
    bool hasDigitisingService() const override { return false; }
    void setDigitisingEditMode(bool) override {}
    void projectFolderChanged(const QString&) override {}
    void updateWindowTitle() override {}
    void arrangeDocksForData(bool, bool) override {}
    void restoreSidePanelVisibility() override {}
    void setSectionCount(int) override {}
    void stopSectionViewPersistence() override {}
    void showBusyProgress(const QString&, const QString&) override {}
    void hideBusyProgress() override {}
    void persistPendingSectionViewRect() override {}
    void dropPendingSectionRenders() override {}
    void clearSectionCaches() override {}
    // An empty pointer: there are no section caches to keep, and restoreSectionCaches ignores what
    // it is given.
    std::shared_ptr<void> sectionCaches() const override { return {}; }
    void restoreSectionCaches(const std::shared_ptr<void>&, bool) override {}
    void setPlanMapBusyMessage(bool, const QString&) override {}
    void clearPlanMapSamples() override {}
    void refreshCdiLineCombo(bool) override {}
    void scheduleVisibleLinesUpdate() override {}
    void refreshPlanMapData() override {}
    void refreshStationCdiView() override {}
    void refreshVisibleViews() override {}
    void cancelDeferredRefresh() override {}
    void resetLinkedCursor() override {}
    void lineLoadSettled(int, bool) override {}
    void dropPendingPlanFocus() override {}
    QString profileLinePath() const override { return {}; }
    void cancelPendingReorder() override {}
    void clearAwaitedReorderLines() override {}
    void continuePendingReorder(int, bool) override {}
    void applyStoredLineOrder(bool) override {}

    // Titles in the order the boxes were shown, with repeats kept, so a test can count how often
    // one appeared.
    QStringList boxTitles() const
    {
        QStringList titles;
        for (const MessageBoxContent& box : boxes)
            titles.append(box.title);
        return titles;
    }
};

}  // namespace projecttest
