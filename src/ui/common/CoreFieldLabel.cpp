/*
 * Takes labels from the core field descriptors; a null descriptor yields the key unchanged.
 */
#include "ui/common/CoreFieldLabel.h"

#include "core/CoreFields.h"

namespace ui {

QString coreFieldLabel(const QString& key)
{
    const core::CoreFieldDescriptor* field = core::findCoreFieldDescriptor(key);
    return field ? QString(field->label) : key;
}

}  // namespace ui
