#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace mainwindow {

struct HelpRow {
    const char* section;
    const char* interaction;
    const char* action;
};

// The built-in table of interactions behind Help > Contents, grouped by section.
const QList<HelpRow>& helpContentsRows();

// Whether a row is shown for the search text: blank shows all, else any cell contains it
// (ignoring case).
bool helpRowMatches(const HelpRow& row, const QString& search);

// A help cell's text: the cells mark **bold** and `code` spans (and nothing else). As shown without
// the marks, and as rich text for drawing (everything else escaped). A mark without its closing
// twin stays as it is.
struct HelpCellText {
    QString plain;
    QString html;
};
HelpCellText helpCellText(const QString& marked);

// The About box lines: version, notice, then commit, tag and build time where known (empty or
// "unknown" counts as missing; a tag equal to the commit is not repeated).
QStringList aboutBoxLines(const QString& fullVersion, const QString& commit, const QString& tag,
                          const QString& buildTime);

}  // namespace mainwindow
