#pragma once

// The question every grid export asks before it writes a coordinate reference: an EPSG code (the
// project's, a recent one or any from the catalogue), local metres, or none.

#include <QString>

#include <optional>

class QComboBox;
class QWidget;

namespace ui {

enum class ExportCrsMode { Epsg = 0, LocalMetres = 1, Unreferenced = 2 };

struct ExportCoordinateReference {
    ExportCrsMode mode = ExportCrsMode::Epsg;
    QString crsText;      // "EPSG:%1", "Local metres" or empty
    QString displayText;  // the catalogue's description of an EPSG choice
    std::optional<int> epsgCode;
};

// Modal; no answer when cancelled or when the choice carries no usable code. Remembers the kind
// of choice (process and settings) and an EPSG choice among the recent references.
std::optional<ExportCoordinateReference> chooseExportCoordinateReference(QWidget* parent, const QString& title,
                                                                         const QString& currentText);
// "epsg", "local" / "local metres", "unreferenced" (trimmed, any case); none for anything else.
std::optional<ExportCrsMode> parseExportCrsMode(const QString& text);
void rememberExportCrsMode(ExportCrsMode mode);
// The item carrying the text's EPSG code, appended when missing; -1 for a text without a code.
int findOrAddEpsgItem(QComboBox* combo, const QString& text);

// Forgets the mode remembered in this process.
void resetRememberedExportCrsModeForTesting();

}  // namespace ui
