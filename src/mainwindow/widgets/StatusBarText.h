#pragma once

#include <QSize>
#include <QSizePolicy>

#include <algorithm>

class QWidget;

namespace ui {

// A status-bar text that grows to its widest text and never shrinks, so its neighbours do not
// jump while a readout changes; it may still be squeezed when space is short.
template <typename Base>
class StatusBarText : public Base {
public:
    explicit StatusBarText(QWidget* parent = nullptr) : Base(parent)
    {
        this->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        QSize hint = Base::sizeHint();
        widestWidth = std::max(widestWidth, hint.width());
        hint.setWidth(widestWidth);
        return hint;
    }

    QSize minimumSizeHint() const override
    {
        QSize hint = Base::minimumSizeHint();
        hint.setWidth(0);
        return hint;
    }

private:
    mutable int widestWidth = 0;
};

}  // namespace ui
