/*
 * Builds a column of four translated push buttons, held together between two stretches, and
 * returns the pointers so that the caller can connect them.
 */
#include "ui/common/widgets/TransferButtons.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPushButton>

namespace ui {

TransferButtons addTransferButtons(QBoxLayout* column, QWidget* parent, const char* addName,
                                   const char* removeName, const char* allName, const char* clearName)
{
    // The buttons belong to the given parent. Their texts are looked up in one fixed translation
    // context; the object names stay untranslated.
    const auto make = [parent](const char* text, const char* objectName) {
        auto* button = new QPushButton(QCoreApplication::translate("ui::TransferButtons", text), parent);
        button->setObjectName(QLatin1StringView(objectName));
        return button;
    };
    TransferButtons buttons;
    buttons.add = make("Add >", addName);
    buttons.remove = make("< Remove", removeName);
    buttons.all = make("All >>", allName);
    buttons.clear = make("<< Clear", clearName);
    column->addStretch();
    // The order of this list is the order in the layout.
    for (QPushButton* button : {buttons.add, buttons.remove, buttons.all, buttons.clear})
        column->addWidget(button);
    column->addStretch();
    return buttons;
}

}  // namespace ui
