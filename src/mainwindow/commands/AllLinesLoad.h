#pragma once
// Whole-project commands bring every line into memory first, so no station goes unscanned and no
// placeholder line is edited or written back.

#include <QString>

namespace mainwindow {

class CommandContext;

enum class AllLinesLoad { Loaded, Cancelled, Failed };

// Loads every listed line under a modal progress window (titled `title`), then, when asked,
// attaches each line's separate TEM channels. A load failure is shown as a warning.
AllLinesLoad loadEveryLine(CommandContext& context, const QString& title, const QString& label, bool attachTem);

}  // namespace mainwindow
