#pragma once

#include <QString>

namespace core {
struct Line;
struct ProjectDataset;
}  // namespace core
namespace settings {
class AppSettings;
}

namespace mainwindow::project {

// The ".tem" file holding the decays of dataset line `index`, or "". An exact file name wins;
// otherwise the best match of the line's normalised id or path name among the TEM files beside
// it, in the project folder and in its "tem" subfolder. A name counts inside another only where
// it does not split a number (line10 never takes line100.tem); a lone unrelated file is taken
// only in a one-line project. The chosen file is logged.
QString findTemFileForLine(const core::ProjectDataset& dataset, const QString& projectFolder, int index,
                           const core::Line& line);

// The histogram sidecar of a section display type: "section/histogramFile" when set (relative to
// the project settings file of a packaged project, else to the project folder), else
// "<type name>.hst" in the project folder; "" without either.
QString resolvePackagedFilePath(const settings::AppSettings& store, const QString& projectFolder, int displayDataType);

}  // namespace mainwindow::project
