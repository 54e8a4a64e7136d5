#pragma once

class QApplication;
class QPalette;
class QString;

// How the window programs look: the platform's own style and colours, Fusion with the platform's
// colours, or Fusion with one of the two fixed palettes.
enum class ApplicationThemeMode {
    System = 0,
    FusionSystem = 1,
    Light = 2,
    Dark = 3,
};

// Trimmed and case-blind; anything unknown, "fusion" and "" included, is System.
ApplicationThemeMode parseApplicationThemeMode(const QString& text);

// Which of a theme menu's four entries a stored theme text checks: 0 System, 1 Fusion (System
// colours), 2 Light, 3 Dark, -1 none (the theme then falls back to System).
int themeMenuEntryForText(const QString& stored);

// The first call remembers the platform's style and palette so System can always go back to them.
// Selections keep their colours in windows without focus in every mode.
void applyApplicationTheme(QApplication* application, ApplicationThemeMode mode);

QPalette buildDarkPalette();
QPalette buildLightPalette();
