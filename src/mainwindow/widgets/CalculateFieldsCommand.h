#pragma once

#include <QList>
#include <QString>

#include <functional>

class MainWindow;

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

// Processing > Calculate Fields...: opens the tool window over `window`.
void openCalculateFields(MainWindow& window);

// Installs the listed lines of a dataset computed from an earlier copy into the window's
// current dataset (same index and identity), so lines loaded meanwhile stay loaded. Nothing is
// installed, and false returned, when another project was loaded since `loadGeneration`.
// `step` (value, maximum, label) reports each refresh step.
bool installCalculatedLines(MainWindow& window, int loadGeneration, const core::ProjectDataset& computed,
                            const QList<int>& lineIndices,
                            const std::function<void(int, int, const QString&)>& step = {});

}  // namespace mainwindow
