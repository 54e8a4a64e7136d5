#pragma once

#include <QColor>
#include <QString>

namespace mainwindow {

enum class AuxiliaryStyleMode : qint32 { ScaleOffset = 0, Dem = 1, Auto = 2, ScaleFloat = 3, Rl = 4 };

// One auxiliary channel drawn as a curve over the sections.
struct AuxiliaryRecord {
    bool visible = true;
    QColor colour;
    QString field;
    bool doi = false;
    double scale = 1.0;
    double offset = 0.0;
    AuxiliaryStyleMode styleMode = AuxiliaryStyleMode::ScaleOffset;
    bool nullEnabled = false;
    double nullValue = -99999.0;
};

}  // namespace mainwindow
