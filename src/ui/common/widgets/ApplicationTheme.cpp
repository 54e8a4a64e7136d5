/*
 * Switches the application between the platform's own look, Fusion with the platform palette, and
 * Fusion with a built-in light or dark palette. applyApplicationTheme first records the current
 * style name and palette, once per process, and later switches go back to that record instead of
 * whatever look is active by then. The record is a function-local static, partly mirrored in
 * properties of the application object: System mode reads the style name from the property and the
 * palette from the static. It changes global QApplication state, so it belongs on the GUI thread.
 */
#include "ui/common/widgets/ApplicationTheme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

namespace {

// One colour group's fourteen fixed roles.
struct GroupColours {
    // The palettes below fill these members by position, and all have the same type: a changed
    // order would still compile but send colours to the wrong roles.
    QColor window, windowText, base, alternateBase, text, button, buttonText, toolTipBase,
        toolTipText, placeholderText, highlight, highlightedText, link, linkVisited;
};

// Sets the given roles for one group and derives the bevel shades from the button colour. lighter
// and darker take percentages: lighter(150) is half as bright again, darker(200) half as bright.
void fillGroup(QPalette& palette, QPalette::ColorGroup group, const GroupColours& c,
               const QColor& brightText)
{
    const auto set = [&](QPalette::ColorRole role, const QColor& colour) {
        palette.setBrush(group, role, QBrush(colour, Qt::SolidPattern));
    };
    set(QPalette::Window, c.window);
    set(QPalette::WindowText, c.windowText);
    set(QPalette::Base, c.base);
    set(QPalette::AlternateBase, c.alternateBase);
    set(QPalette::Text, c.text);
    set(QPalette::Button, c.button);
    set(QPalette::ButtonText, c.buttonText);
    set(QPalette::ToolTipBase, c.toolTipBase);
    set(QPalette::ToolTipText, c.toolTipText);
    set(QPalette::PlaceholderText, c.placeholderText);
    set(QPalette::Highlight, c.highlight);
    set(QPalette::HighlightedText, c.highlightedText);
    set(QPalette::Link, c.link);
    set(QPalette::LinkVisited, c.linkVisited);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    set(QPalette::Accent, c.highlight);
#endif
    set(QPalette::Light, c.button.lighter(150));
    set(QPalette::Midlight, c.button.lighter(110));
    set(QPalette::Mid, c.button.darker(150));
    set(QPalette::Dark, c.button.darker(200));
    set(QPalette::Shadow, QColor(0, 0, 0));
    set(QPalette::BrightText, brightText);
}

QPalette buildPalette(const GroupColours& active, const GroupColours& disabled,
                      const QColor& brightText)
{
    QPalette palette;
    fillGroup(palette, QPalette::Active, active, brightText);
    // Inactive windows get the active colours, so a window looks the same when it loses focus.
    fillGroup(palette, QPalette::Inactive, active, brightText);
    fillGroup(palette, QPalette::Disabled, disabled, brightText);
    return palette;
}

QColor rgb(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }

// Remembered once per process, before anything here changes style or palette.
struct PlatformAppearance {
    bool captured = false;
    QString styleName;
    QPalette palette;
};

// Built on first use, so its QPalette is not constructed during static initialisation, before an
// application exists.
PlatformAppearance& platformAppearance()
{
    static PlatformAppearance appearance;
    return appearance;
}

void captureSystemAppearance(QApplication* application)
{
    PlatformAppearance& platform = platformAppearance();
    // Only the first call may record: after a theme has been applied, the current style and
    // palette are no longer the platform's.
    if (!platform.captured) {
        platform.captured = true;
        if (QStyle* style = QApplication::style())
            platform.styleName = style->objectName();
        platform.palette = QApplication::palette();
    }
    // Filled only while empty, so a style name already on the application object is kept and is
    // the one System mode uses.
    if (application->property("qir.systemStyleName").toString().isEmpty())
        application->setProperty("qir.systemStyleName", platform.styleName);
    // A separate flag guards the two colours, so they are written once per application object.
    if (!application->property("qir.systemPaletteCaptured").toBool()) {
        application->setProperty("qir.systemPaletteCaptured", true);
        application->setProperty("qir.systemPaletteWindow",
                                 platform.palette.color(QPalette::Window));
        application->setProperty("qir.systemPaletteText", platform.palette.color(QPalette::Text));
    }
}

void useFusionStyle()
{
    // Leaves a running Fusion style alone, because setting a style again makes Qt repolish every
    // widget.
    if (QStyle* style = QApplication::style();
        style && style->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        return;
    // create returns null for a style it does not know, and the current style then stays.
    // QApplication takes ownership of the new one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}

}  // namespace

// Maps the stored word to a menu position from 0 to 3, ignoring case and surrounding spaces.
// Unlike parseApplicationThemeMode it reports an unknown word, as -1, while an empty one counts as
// system.
int themeMenuEntryForText(const QString& stored)
{
    const QString word = stored.trimmed().toLower();
    if (word.isEmpty() || word == QLatin1String("system"))
        return 0;
    if (word == QLatin1String("fusion-system") || word == QLatin1String("fusion_system")
        || word == QLatin1String("fusion system"))
        return 1;
    if (word == QLatin1String("light"))
        return 2;
    if (word == QLatin1String("dark"))
        return 3;
    return -1;
}

ApplicationThemeMode parseApplicationThemeMode(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("fusion-system") || word == QLatin1String("fusion_system")
        || word == QLatin1String("fusion system"))
        return ApplicationThemeMode::FusionSystem;
    if (word == QLatin1String("light"))
        return ApplicationThemeMode::Light;
    if (word == QLatin1String("dark"))
        return ApplicationThemeMode::Dark;
    // Empty and unknown words alike end here, so the caller gets a usable mode for any text.
    return ApplicationThemeMode::System;
}

QPalette buildDarkPalette()
{
    // Values follow the member order of GroupColours. The placeholder text is the text colour with
    // alpha 110, so it shows fainter over any base.
    const GroupColours active{rgb(34, 37, 42),    rgb(230, 234, 240),      rgb(22, 24, 28),
                              rgb(31, 34, 40),    rgb(230, 234, 240),      rgb(42, 46, 53),
                              rgb(230, 234, 240), rgb(42, 46, 53),         rgb(230, 234, 240),
                              rgb(230, 234, 240, 110), rgb(88, 155, 255),  rgb(15, 18, 22),
                              rgb(112, 174, 255), rgb(173, 146, 255)};
    // Same order as above, with text and highlight moved closer to the background so that disabled
    // controls look muted.
    const GroupColours disabled{rgb(34, 37, 42),    rgb(137, 145, 157),      rgb(24, 26, 31),
                                rgb(31, 34, 40),    rgb(132, 141, 153),      rgb(39, 43, 49),
                                rgb(132, 141, 153), rgb(39, 43, 49),         rgb(132, 141, 153),
                                rgb(132, 141, 153, 110), rgb(66, 96, 143),   rgb(176, 187, 202),
                                rgb(95, 125, 173),  rgb(123, 110, 166)};
    return buildPalette(active, disabled, rgb(255, 122, 122));
}

QPalette buildLightPalette()
{
    const GroupColours active{rgb(242, 244, 247), rgb(24, 28, 33),       rgb(255, 255, 255),
                              rgb(246, 248, 250), rgb(24, 28, 33),       rgb(232, 236, 241),
                              rgb(24, 28, 33),    rgb(255, 255, 255),    rgb(24, 28, 33),
                              rgb(24, 28, 33, 110), rgb(33, 111, 255),   rgb(255, 255, 255),
                              rgb(33, 111, 255),  rgb(88, 70, 191)};
    const GroupColours disabled{rgb(242, 244, 247), rgb(130, 137, 148),     rgb(247, 248, 250),
                                rgb(241, 243, 246), rgb(140, 146, 156),     rgb(236, 239, 243),
                                rgb(140, 146, 156), rgb(255, 255, 255),     rgb(140, 146, 156),
                                rgb(140, 146, 156, 110), rgb(171, 194, 246), rgb(248, 250, 255),
                                rgb(117, 147, 217), rgb(142, 132, 191)};
    return buildPalette(active, disabled, rgb(183, 28, 28));
}

void applyApplicationTheme(QApplication* application, ApplicationThemeMode mode)
{
    if (!application)
        return;
    // Must come before the switch, which replaces the style and palette that this call records.
    captureSystemAppearance(application);
    switch (mode) {
    case ApplicationThemeMode::FusionSystem:
        useFusionStyle();
        // Set explicitly, because the palette of an earlier Light or Dark choice would otherwise
        // stay in force.
        QApplication::setPalette(platformAppearance().palette);
        break;
    case ApplicationThemeMode::Light:
        useFusionStyle();
        QApplication::setPalette(buildLightPalette());
        break;
    case ApplicationThemeMode::Dark:
        useFusionStyle();
        QApplication::setPalette(buildDarkPalette());
        break;
    case ApplicationThemeMode::System:
    default: {
        const QString name = application->property("qir.systemStyleName").toString();
        if (!name.isEmpty()) {
            // If the recorded style cannot be created, the current style stays and only the
            // palette goes back.
            if (QStyle* style = QStyleFactory::create(name))
                QApplication::setStyle(style);
        }
        QApplication::setPalette(platformAppearance().palette);
        break;
    }
    }

    // Works on the palette now in effect, whichever branch set it. Selections then keep their
    // active colours in windows without focus; this matters for a platform palette, as the
    // built-in ones already use equal active and inactive groups.
    QPalette palette = QApplication::palette();
    const auto keepActive = [&palette](QPalette::ColorRole role) {
        palette.setBrush(QPalette::Inactive, role, palette.brush(QPalette::Active, role));
    };
    keepActive(QPalette::Highlight);
    keepActive(QPalette::HighlightedText);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    keepActive(QPalette::Accent);
#endif
    // The changes above were made to a copy and take effect only with this call.
    QApplication::setPalette(palette);
}
