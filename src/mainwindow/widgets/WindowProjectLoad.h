#pragma once

class MainWindow;
class QString;

namespace mainwindow {

// The project load as the window's parts reach it: the first load, reloads, lines on demand,
// the project history, and the folders and files the loaded project uses.
class WindowProjectLoad {
public:
    explicit WindowProjectLoad(MainWindow& window) : m_window(window) {}

    // The first load on a zero-delay timer once the event loop runs.
    void scheduleInitialLoad();
    void loadData(bool keepView);
    bool ensureLineLoaded(int lineIndex);
    // Every line in memory before a whole-project edit or export, under a progress box with
    // Cancel; false (nothing installed) with the reason in *error.
    bool ensureAllLinesLoaded(const QString& title, QString* error);
    void appendProjectHistory(const QString& action, const QString& details);
    bool calculatedFieldsInMemory() const { return m_calculatedFieldsInMemory; }
    void setCalculatedFieldsInMemory(bool inMemory) { m_calculatedFieldsInMemory = inMemory; }
    // The folder whose data is loaded: the parent or one of its sub-projects.
    QString loadedProjectFolder() const;
    // The project's terrain raster, trimmed; empty when unset.
    QString projectDemPath() const;

private:
    MainWindow& m_window;
    bool m_initialLoadScheduled = false;
    bool m_calculatedFieldsInMemory = false;
};

}  // namespace mainwindow
