#pragma once

#include "ui/common/widgets/FileDialogs.h"

#include <functional>

namespace ui::filedialogs {

// Answers the next chooser without showing a dialog, then is gone: it gets the chooser's mode and
// caption and returns the chosen paths (none for Cancel). Offscreen file dialogs answered through
// their widgets miss their answer when the machine is busy.
using NextChooserAnswer = std::function<QStringList(DialogMode mode, const QString& caption)>;
void answerNextChooserForTests(NextChooserAnswer answer);

}  // namespace ui::filedialogs
