#pragma once

#include "mainwindow/widgets/WindowControlColumnsLeft.h"
#include "mainwindow/widgets/WindowControlColumnsRight.h"

#include <memory>

class MainWindow;

namespace mainwindow {

// The side columns' controls: the left column with the line context map, and the right column.
class WindowControlColumns {
public:
    explicit WindowControlColumns(MainWindow& window)
        : m_left(std::make_unique<WindowControlColumnsLeft>(window)),
          m_right(std::make_unique<WindowControlColumnsRight>(window))
    {
    }

    WindowControlColumnsLeft& left() const { return *m_left; }
    WindowControlColumnsRight& right() const { return *m_right; }

private:
    std::unique_ptr<WindowControlColumnsLeft> m_left;
    std::unique_ptr<WindowControlColumnsRight> m_right;
};

}  // namespace mainwindow
