#pragma once

// Shows a stored value in a control without its change signal, so no handler runs and nothing
// is stored again.

namespace mainwindow {

template <typename Button>
void setCheckedQuietly(Button* button, bool checked)
{
    if (!button)
        return;
    const bool blocked = button->blockSignals(true);
    button->setChecked(checked);
    button->blockSignals(blocked);
}

template <typename Spin>
void setValueQuietly(Spin* spin, double value)
{
    if (!spin)
        return;
    const bool blocked = spin->blockSignals(true);
    spin->setValue(value);
    spin->blockSignals(blocked);
}

}  // namespace mainwindow
