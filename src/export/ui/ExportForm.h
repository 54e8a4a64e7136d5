#pragma once
// The form block the export dialogs share: labels beside their fields, the form at the top left.

#include <Qt>

class QFormLayout;

namespace ui {

QFormLayout* makeExportForm(Qt::Alignment labelAlignment = Qt::AlignRight | Qt::AlignVCenter, int horizontalSpacing = 12);

}  // namespace ui
