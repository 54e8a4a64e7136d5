/*
 * Builds the message boxes shown around opening, repairing and importing a project, and classifies
 * error texts to decide whether an index refresh is worth offering. The functions only fill in
 * content; running a box and acting on the pressed button's id is left to the caller. Errors are
 * recognised by their English wording, so the phrases tested here and the messages produced
 * elsewhere have to change together.
 */
#include "mainwindow/project/ProjectMessages.h"

#include "mainwindow/project/ProjectIndexRefresh.h"

#include <QLocale>

namespace mainwindow::project {

// Both phrases must occur, in any letter case. They are taken from the text of
// newerBlobVersionMessage, so rewording that message without this test would break the
// recognition.
bool isNewerBuildMessage(const QString& text)
{
    return text.contains(QLatin1String("supports up to version"), Qt::CaseInsensitive)
        && text.contains(QLatin1String("newer Tessaron"), Qt::CaseInsensitive);
}

bool shouldOfferIndexRefresh(const QString& projectFolder, const QString& error)
{
    // A newer format is ruled out before the phrases are tried, so such an error gets no refresh
    // offer even if it also contains one of them.
    if (projectFolder.trimmed().isEmpty() || error.trimmed().isEmpty() || isNewerBuildMessage(error))
        return false;
    for (const char* phrase : {"archive line", "blob size mismatch", "corrupted or incompatible", "invalid argument",
                               "size differs from the project index", "damaged or not an archive file"}) {
        if (error.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString newerBlobVersionMessage(quint32 fileVersion, quint32 supportedVersion)
{
    return QStringLiteral("Project archive line files use format version %1, but this build supports up to "
                          "version %2. Open this project with a newer Tessaron build.")
        .arg(fileVersion)
        .arg(supportedVersion);
}

MessageBoxContent manifestRepairQuestion(bool manifestMissing, const QStringList& missingEntries, int lineCount)
{
    MessageBoxContent box;
    box.icon = MessageIcon::Question;
    box.title = QStringLiteral("Update Project Manifest");
    if (manifestMissing) {
        box.text = QStringLiteral("project.archive is missing. Recreate it from line archive files?");
        box.informativeText = QStringLiteral("Loaded %1 line files from the folder. Recreating the manifest keeps "
                                             "the project metadata in sync.")
                                  .arg(lineCount);
    } else {
        box.text = QStringLiteral("Some lines listed in project.archive are missing from this folder. Update the "
                                  "manifest to keep only available lines?");
        box.informativeText = QStringLiteral("Missing manifest entries: %1\nAvailable lines loaded: %2")
                                  .arg(missingEntries.size())
                                  .arg(lineCount);
    }
    // The list is capped at 20 entries while the count above uses all of them: with 35 missing,
    // the text says 35 and the details name the first 20.
    if (!missingEntries.isEmpty())
        box.detailedText = missingEntries.mid(0, 20).join(QLatin1Char('\n'));
    box.buttons = {{kAnswerYes, MessageButton::Yes, {}, MessageButton::Accept},
                   {kAnswerNo, MessageButton::No, {}, MessageButton::Reject}};
    box.defaultId = kAnswerYes;
    // Closing the box counts as No, so the manifest is not updated without a clear answer.
    box.escapeId = kAnswerNo;
    return box;
}

// The cause selects only the icon and main text; the choices are the same either way. A blank
// detail leaves the details empty.
MessageBoxContent refreshIndexQuestion(const QString& detail, IndexRefreshCause cause)
{
    MessageBoxContent box;
    box.title = QStringLiteral("Refresh project index?");
    if (cause == IndexRefreshCause::UserRequest) {
        box.icon = MessageIcon::Question;
        box.text = QStringLiteral("Rebuild this project's index from the line data in this folder?");
    } else {
        box.icon = MessageIcon::Warning;
        box.text = QStringLiteral("This project's cached index does not match the line data in this folder. Refresh "
                                  "it now to keep line loading reliable.");
    }
    box.informativeText = QStringLiteral("Fast refresh updates the saved index from the files currently in this "
                                         "folder. Full refresh rebuilds it with complete line details. Session only "
                                         "opens the project without saving changes.");
    if (!detail.trimmed().isEmpty())
        box.detailedText = detail.trimmed();
    // The button ids are RefreshMode values, so the id returned by the box is the chosen mode and
    // needs no translation. Closing the box yields RefreshCancel.
    box.buttons = {{RefreshFast, MessageButton::None, QStringLiteral("Refresh Fast"), MessageButton::Accept},
                   {RefreshFull, MessageButton::None, QStringLiteral("Refresh Full"), MessageButton::Accept},
                   {RefreshSessionOnly, MessageButton::None, QStringLiteral("Open Session Only"), MessageButton::Action},
                   {RefreshCancel, MessageButton::Cancel, {}, MessageButton::Reject}};
    box.defaultId = RefreshFast;
    box.escapeId = RefreshCancel;
    return box;
}

static MessageBoxContent okBox(MessageIcon icon, const QString& title, const QString& text)
{
    MessageBoxContent box;
    box.icon = icon;
    box.title = title;
    box.text = text;
    box.buttons = {{kAnswerYes, MessageButton::Ok, {}, MessageButton::Accept}};
    box.defaultId = kAnswerYes;
    // The single button is also the escape answer, so closing the box and pressing OK return the
    // same id.
    box.escapeId = kAnswerYes;
    return box;
}

MessageBoxContent okWarning(const QString& title, const QString& text)
{
    return okBox(MessageIcon::Warning, title, text);
}

MessageBoxContent okInformation(const QString& title, const QString& text)
{
    return okBox(MessageIcon::Information, title, text);
}

MessageBoxContent importWarningsReport(const QStringList& entries)
{
    MessageBoxContent box = okWarning(QStringLiteral("Import Completed With Warnings"),
                                   QStringLiteral("Some CDI files produced warnings during import."));
    // Limits the visible text, while the details keep every entry. With 40 warnings the box shows
    // 25 and then "...15 additional warnings."; with exactly 25 there is no closing line. The
    // remainder is formatted for the user's locale.
    constexpr int kShown = 25;
    QStringList shown = entries.mid(0, kShown);
    if (entries.size() > kShown)
        shown.append(QStringLiteral("...%1 additional warnings.").arg(QLocale().toString(entries.size() - kShown)));
    box.informativeText = shown.join(QLatin1Char('\n'));
    box.detailedText = entries.join(QLatin1Char('\n'));
    return box;
}

}  // namespace mainwindow::project
