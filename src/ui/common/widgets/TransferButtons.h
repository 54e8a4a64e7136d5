#pragma once

class QBoxLayout;
class QPushButton;
class QWidget;

namespace ui {

// The button column between an available and a selected list.
struct TransferButtons {
    QPushButton* add = nullptr;     // "Add >"
    QPushButton* remove = nullptr;  // "< Remove"
    QPushButton* all = nullptr;     // "All >>"
    QPushButton* clear = nullptr;   // "<< Clear"
};

// Adds the four buttons between two stretches to `column`, with the given object names.
TransferButtons addTransferButtons(QBoxLayout* column, QWidget* parent, const char* addName,
                                   const char* removeName, const char* allName, const char* clearName);

}  // namespace ui
