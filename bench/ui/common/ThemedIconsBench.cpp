/*
 * Times how long ThemedIcons takes to make icons again once the palette has changed. Every
 * iteration first swaps the singleton between a fixed light and a fixed dark palette, so no icon
 * of the previous iteration can be served from the cache. One benchmark then asks for a single
 * resource icon, the other for forty SVG files it has written to a temporary folder, with the
 * style taken from its argument.
 */
#include "ui/common/widgets/ThemedIcons.h"

#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QPalette plainPalette(const QColor& window, const QColor& text)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    // darker(160) divides the brightness by 1.6: the dark palette's text, with 240 as its largest
    // channel, drops to about 150.
    p.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(160));
    return p;
}

const QPalette& lightPalette()
{
    static const QPalette p = plainPalette(QColor(242, 244, 247), QColor(24, 28, 33));
    return p;
}

const QPalette& darkPalette()
{
    static const QPalette p = plainPalette(QColor(34, 37, 42), QColor(230, 234, 240));
    return p;
}

// One style-1 icon: 4 modes by 8 sizes, built from scratch each time.
void BM_CurrentColorIcon(benchmark::State& state)
{
    auto& icons = ui::ThemedIcons::instance();
    bool dark = false;
    for (auto _ : state) {
        icons.setPalette(dark ? darkPalette() : lightPalette());  // drops the cache
        dark = !dark;
        benchmark::DoNotOptimize(icons.icon(QStringLiteral(":/app/icons/file-search.svg"), 1));
    }
}
BENCHMARK(BM_CurrentColorIcon)->Unit(benchmark::kMillisecond);

// A window's worth of distinct tool icons drawn again after a light/dark switch.
void BM_RetintFortyIconsAfterPaletteSwitch(benchmark::State& state)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QStringLiteral("tool-%1.svg").arg(i));
        // Closed at the end of each pass, so the SVG is fully written before an icon reads it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The numbers vary the shape with i: 13 gives a first line at y = 9, a second 5 long and a
        // radius of 4.
        file.write(QStringLiteral(
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                       "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
                       "stroke-width=\"2\" stroke-linecap=\"round\"><path d=\"M4 %1h16M4 12h%2\"/>"
                       "<circle cx=\"12\" cy=\"12\" r=\"%3\"/></svg>")
                       .arg(4 + i % 8)
                       .arg(4 + i % 12)
                       .arg(3 + i % 6)
                       .toLatin1());
        paths.append(path);
    }
    auto& icons = ui::ThemedIcons::instance();
    const int style = int(state.range(0));
    bool dark = false;
    for (auto _ : state) {
        // Switched once per iteration, so all forty icons are made under the same palette.
        icons.setPalette(dark ? darkPalette() : lightPalette());
        dark = !dark;
        for (const QString& path : paths) {
            QIcon icon = icons.icon(path, style);
            // Style 0 pixmaps are made on request, as a button would ask for one.
            benchmark::DoNotOptimize(icon.pixmap(QSize(16, 16)));
        }
    }
}
BENCHMARK(BM_RetintFortyIconsAfterPaletteSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
