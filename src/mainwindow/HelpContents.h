#pragma once

#include <QList>
#include <QString>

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

}  // namespace mainwindow
