/*
 * Turns a toolkit-neutral message description into a QMessageBox and reports the answer as the
 * description's own button id. The builder tags each button with its id, and the runner shows the
 * box, reads the tag from the pressed button and deletes the box. A box from the builder alone is
 * not shown, and its caller has to manage its lifetime.
 */
#include "mainwindow/widgets/ProjectMessageBox.h"

#include "mainwindow/project/ProjectMessages.h"

#include <QAbstractButton>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace mainwindow {

namespace {

// None has no counterpart and becomes NoButton; the builder tests for None first and makes a
// custom button instead.
QMessageBox::StandardButton standardButton(project::MessageButton::Standard standard)
{
    switch (standard) {
    case project::MessageButton::Ok: return QMessageBox::Ok;
    case project::MessageButton::Yes: return QMessageBox::Yes;
    case project::MessageButton::No: return QMessageBox::No;
    case project::MessageButton::Cancel: return QMessageBox::Cancel;
    case project::MessageButton::None: break;
    }
    return QMessageBox::NoButton;
}

QMessageBox::ButtonRole buttonRole(project::MessageButton::Role role)
{
    switch (role) {
    case project::MessageButton::Accept: return QMessageBox::AcceptRole;
    case project::MessageButton::Action: return QMessageBox::ActionRole;
    case project::MessageButton::Reject: return QMessageBox::RejectRole;
    }
    return QMessageBox::AcceptRole;
}

// Name of the dynamic property that carries a button's id from the builder to the runner; both
// must use the same one.
const char kButtonId[] = "projectMessageButtonId";

}  // namespace

QMessageBox* buildProjectMessageBox(const project::MessageBoxSpec& spec, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    switch (spec.icon) {
    case project::MessageIcon::Information: box->setIcon(QMessageBox::Information); break;
    case project::MessageIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    case project::MessageIcon::Question: box->setIcon(QMessageBox::Question); break;
    }
    box->setWindowTitle(spec.title);
    box->setText(spec.text);
    if (!spec.informativeText.isEmpty())
        box->setInformativeText(spec.informativeText);
    if (!spec.detailedText.isEmpty())
        box->setDetailedText(spec.detailedText);
    for (const project::MessageButton& button : spec.buttons) {
        QAbstractButton* made = nullptr;
        // A standard button gets its text and role from Qt; only a custom one uses the text and
        // role of the description.
        if (button.standard != project::MessageButton::None)
            made = box->addButton(standardButton(button.standard));
        else
            made = box->addButton(button.text, buttonRole(button.role));
        made->setProperty(kButtonId, button.id);
        // QMessageBox accepts only a QPushButton as default, hence the cast. An id that matches no
        // button leaves Qt's own choice in place.
        if (button.id == spec.defaultId)
            if (auto* push = qobject_cast<QPushButton*>(made))
                box->setDefaultButton(push);
        if (button.id == spec.escapeId)
            box->setEscapeButton(made);
    }
    return box;
}

int runProjectMessageBox(const project::MessageBoxSpec& spec, QWidget* parent)
{
    QMessageBox* box = buildProjectMessageBox(spec, parent);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // The id is read before the box goes, because the box owns its buttons. With ids 1 and 2 and
    // escape id 2, pressing the first gives 1, and ending with no clicked button gives 2.
    const int answer = clicked ? clicked->property(kButtonId).toInt() : spec.escapeId;
    delete box;
    return answer;
}

}  // namespace mainwindow
