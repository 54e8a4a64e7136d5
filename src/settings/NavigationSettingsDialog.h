#pragma once

class QWidget;

namespace settings {

// Modal "System navigation settings" dialog shared by Tessaron, Tilvane and Quorrel: mouse-wheel
// zoom direction and the Ctrl requirement. OK stores both application keys and saves the
// process-wide store; Cancel changes nothing.
void openSystemNavigationSettings(QWidget* parent);

}  // namespace settings
