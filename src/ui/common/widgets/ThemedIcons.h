#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QString>

class QPalette;

namespace ui {

// Monochrome SVG resources drawn in the palette's text colour, so one icon set reads on light and
// dark palettes. Results are cached per style and path until the palette's colours change.
// GUI thread only.
class ThemedIcons {
public:
    enum Style {
        Tinted = 0,        // the loaded icon as a one-colour silhouette
        CurrentColor = 1,  // "currentColor" in the SVG text replaced, other colours kept
    };

    static ThemedIcons& instance();

    // Empties the cache when the icon or the disabled colour changes.
    void setPalette(const QPalette& palette);
    // Null for an empty path (not cached); failures are cached as null icons.
    QIcon icon(const QString& path, int style);

    QColor iconColour() const { return m_iconColour; }
    QColor disabledColour() const { return m_disabledColour; }
    int cachedCount() const { return int(m_cache.size()); }

    ThemedIcons(const ThemedIcons&) = delete;
    ThemedIcons& operator=(const ThemedIcons&) = delete;

private:
    ThemedIcons() = default;
    QIcon buildCurrentColor(const QString& path) const;
    QIcon buildTinted(const QString& path) const;

    QColor m_iconColour;
    QColor m_disabledColour;
    QHash<QString, QIcon> m_cache;
};

}  // namespace ui
