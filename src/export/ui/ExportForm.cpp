/*
 * Creates an empty form layout with the spacing and alignment given.
 */
#include "export/ui/ExportForm.h"

#include <QFormLayout>

namespace ui {

// The form has no parent; the caller adds it to a layout, which takes ownership.
QFormLayout* makeExportForm(Qt::Alignment labelAlignment, int horizontalSpacing)
{
    auto* form = new QFormLayout;
    form->setLabelAlignment(labelAlignment);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(horizontalSpacing);
    form->setVerticalSpacing(8);
    return form;
}

}  // namespace ui
