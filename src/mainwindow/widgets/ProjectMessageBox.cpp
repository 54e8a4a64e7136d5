#include "mainwindow/widgets/ProjectMessageBox.h"

#include "mainwindow/project/ProjectMessages.h"

#include <QAbstractButton>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace mainwindow {

namespace {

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

const char kButtonId[] = "projectMessageButtonId";

}  // namespace

QMessageBox* buildProjectMessageBox(const project::MessageBoxContent& content, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    switch (content.icon) {
    case project::MessageIcon::Information: box->setIcon(QMessageBox::Information); break;
    case project::MessageIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    case project::MessageIcon::Question: box->setIcon(QMessageBox::Question); break;
    }
    box->setWindowTitle(content.title);
    box->setText(content.text);
    if (!content.informativeText.isEmpty())
        box->setInformativeText(content.informativeText);
    if (!content.detailedText.isEmpty())
        box->setDetailedText(content.detailedText);
    for (const project::MessageButton& button : content.buttons) {
        QAbstractButton* made = nullptr;
        if (button.standard != project::MessageButton::None)
            made = box->addButton(standardButton(button.standard));
        else
            made = box->addButton(button.text, buttonRole(button.role));
        made->setProperty(kButtonId, button.id);
        if (button.id == content.defaultId)
            if (auto* push = qobject_cast<QPushButton*>(made))
                box->setDefaultButton(push);
        if (button.id == content.escapeId)
            box->setEscapeButton(made);
    }
    return box;
}

int runProjectMessageBox(const project::MessageBoxContent& content, QWidget* parent)
{
    QMessageBox* box = buildProjectMessageBox(content, parent);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    const int answer = clicked ? clicked->property(kButtonId).toInt() : content.escapeId;
    delete box;
    return answer;
}

}  // namespace mainwindow
