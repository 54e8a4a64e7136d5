#pragma once

// The questions and warnings of opening a project, described without widgets: the window builds
// the box from a MessageBoxContent and returns the id of the button pressed.

#include <QList>
#include <QString>
#include <QStringList>

namespace mainwindow::project {

enum class MessageIcon { Information, Warning, Question };

struct MessageButton {
    enum Role { Accept, Action, Reject };
    enum Standard { None, Ok, Yes, No, Cancel };
    int id = 0;            // what runMessageBox returns when this button is pressed
    Standard standard = None;  // a standard button; `text` is used otherwise
    QString text;
    Role role = Accept;
};

struct MessageBoxContent {
    MessageIcon icon = MessageIcon::Information;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QList<MessageButton> buttons;
    int defaultId = -1;
    int escapeId = -1;  // returned when the box is closed without a button
};

// Answers of the manifest repair question.
inline constexpr int kAnswerYes = 1;
inline constexpr int kAnswerNo = 0;

// The version text of the line reader and of the load check: "supports up to version" and
// "newer Tessaron", in any letter case.
bool isNewerBuildMessage(const QString& text);
// Whether a failed line load points to a stale project index.
bool shouldOfferIndexRefresh(const QString& projectFolder, const QString& error);

QString newerBlobVersionMessage(quint32 fileVersion, quint32 supportedVersion);

// "Update Project Manifest": the manifest was missing (lineCount lines found) or listed lines
// whose files are gone.
MessageBoxContent manifestRepairQuestion(bool manifestMissing, const QStringList& missingEntries, int lineCount);
// Why the index refresh is offered: a line failed to load against it, or the user asked.
enum class IndexRefreshCause { LoadFailed, UserRequest };
// "Refresh project index?" with the load error as detail; answers are the refresh modes. Only a
// failed load claims that the index does not match: a user's request has checked nothing yet.
MessageBoxContent refreshIndexQuestion(const QString& detail, IndexRefreshCause cause = IndexRefreshCause::LoadFailed);
MessageBoxContent okWarning(const QString& title, const QString& text);
MessageBoxContent okInformation(const QString& title, const QString& text);
// "Import Completed With Warnings": the first 25 entries, then a count of the rest.
MessageBoxContent importWarningsReport(const QStringList& entries);

}  // namespace mainwindow::project
