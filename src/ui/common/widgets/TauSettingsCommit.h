#pragma once

#include "ui/common/TauSettings.h"

class QWidget;

namespace ui {

// Commits the project's Tau settings. Nothing is written when they equal the stored ones;
// otherwise they are flushed and a history line is added. False only when the flush failed.
bool saveTauSettings(const QList<TauChannelRange>& ranges, const TauFitOptions& options,
                     const QList<TauComponentSetting>& components, QWidget* parent);

// The warning boxes of saveTauSettings; tests record them instead.
using TauWarningHook = void (*)(QWidget* parent, const QString& title, const QString& text);
void setTauWarningHookForTests(TauWarningHook hook);

}  // namespace ui
