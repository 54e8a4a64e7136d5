#pragma once

// What the Calculate Fields dialog draws and says for a draft on one line. The project is
// only read.

#include "export/CalculatedFieldPipeline.h"

#include <QList>
#include <QString>

namespace core {
struct Line;
}

struct CalculatedFieldPreviewRequest {
    QString outputId;
    QString outputName;
    QString rawOutputText;    // the output edit as typed
    QString lineName;         // blank: "selected line"
    QString inputPickerText;  // Field A (Basic) or input A (Advanced) as the picker shows it
    QString algorithmPickerText;
    int samples = 500;
};

struct CalculatedFieldPreview {
    QString status;
    bool draw = false;  // false: the plot keeps what it shows
    QList<double> input;
    QList<double> output;
    QString inputName;
    QString outputName;
    bool vector = false;
};

// The first sample of an array (NaN when empty), else the scalar.
double calculatedFieldRepresentative(const CalculatedFieldValue& value);

// Start of the window of `count` consecutive entries with the widest input plus output range,
// among windows holding at least 10 finite values; 0 when none scores above zero.
int choosePreviewWindow(const QList<double>& input, const QList<double>& output, int count);

CalculatedFieldPreview computeCalculatedFieldPreview(const core::Line& line, const CalculatedFieldDraft& draft,
                                                     const CalculatedFieldPreviewRequest& request);

// "array[4] { 1.5, 2.25, 3, ... }" or the scalar with 12 significant digits.
QString calculatedFieldPreviewText(const CalculatedFieldValue& value);
