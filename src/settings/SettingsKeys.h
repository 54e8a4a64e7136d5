#pragma once

#include <QLatin1StringView>

// Keys read and written raw (through SettingsIO, without a descriptor). Keys are case-sensitive
// here, so every spelling lives in one place. Typed keys are in the descriptor table.
namespace settings::keys {

// Application scope.
inline constexpr QLatin1StringView ThemeMode{"appearance/tessaron/themeMode"};         // text, "system"
inline constexpr QLatin1StringView LightThemeOnCopy{"appearance/lightThemeOnCopy"};     // bool, false
inline constexpr QLatin1StringView FavouriteLuts{"application/favouriteLuts"};          // list
inline constexpr QLatin1StringView ExternalLibraries{"externalApplication/libraries"};  // list
inline constexpr QLatin1StringView ExternalEditorFontSize{"externalApplication/editorFontSize"};  // int
inline constexpr QLatin1StringView DrillingWindowGeometry{"Drilling/windowGeometry"};   // bytes

// Project scope.
inline constexpr QLatin1StringView PackagedFilePathsRelativeToIni{"project/packagedFilePathsRelativeToIni"};
inline constexpr QLatin1StringView TilvaneShowFlightPathOverlay{"tilvane/showFlightPathOverlay"};
inline constexpr QLatin1StringView TilvaneShowCurrentViewExtentOverlay{"tilvane/showCurrentViewExtentOverlay"};
inline constexpr QLatin1StringView TilvaneShowAnnotationsOverlay{"tilvane/showAnnotationsOverlay"};
inline constexpr QLatin1StringView TilvaneShowAnnotationLabelsOverlay{"tilvane/showAnnotationLabelsOverlay"};
inline constexpr QLatin1StringView TilvaneShowGridOverlay{"tilvane/showGridOverlay"};
inline constexpr QLatin1StringView TilvaneDefaultHistogramEqualized{"tilvane/defaultHistogramEqualized"};
inline constexpr QLatin1StringView LineContextXyzEnabled{"lineContext/xyzEnabled"};     // bool, false
inline constexpr QLatin1StringView LineContextXyzServerId{"lineContext/xyzServerId"};   // text
inline constexpr QLatin1StringView LineContextXyzThemeId{"lineContext/xyzThemeId"};     // text

}  // namespace settings::keys
