/*
 * Checks that SVG icons take their colours from a palette, are cached per palette, and are redrawn
 * on buttons when the theme changes. The icon tests share one ThemedIcons instance, so they set
 * the palette they need before asking for an icon. Rendered pixmaps are reduced to a set of opaque
 * colours and an alpha maximum, which are then compared with the palette's text colours. The
 * button tests look at the path stored as a widget property and at the hook that refreshes icons
 * on palette events.
 */
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/ThemedIcons.h"

#include "common/Screenshot.h"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QResizeEvent>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString kChevron = QStringLiteral(":/app/icons/chevron-down.svg");
// Tests pick entries by position (2 and 3 in the button test) and the icon sheet uses the position
// as its grid column, so the order matters.
const QStringList kIcons{QStringLiteral(":/app/icons/chevron-down.svg"),
                         QStringLiteral(":/app/icons/chevron-left.svg"),
                         QStringLiteral(":/app/icons/rotate-ccw.svg"),
                         QStringLiteral(":/app/icons/file-search.svg")};

// Several tests repeat these text colours as literals, (230, 234, 240) for dark and (24, 28, 33)
// for light, so a change here must be made there too.
QPalette testPalette(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(34, 37, 42) : QColor(242, 244, 247);
    const QColor text = dark ? QColor(230, 234, 240) : QColor(24, 28, 33);
    const QColor disabled = dark ? QColor(137, 145, 157) : QColor(130, 137, 148);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return p;
}

// Opaque pixels and the largest alpha of an image.
struct PixelSummary {
    QSet<QRgb> opaqueColours;
    int maxAlpha = 0;
    int visible = 0;
};

PixelSummary summarise(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    PixelSummary s;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            s.maxAlpha = std::max(s.maxAlpha, qAlpha(px));
            if (qAlpha(px) > 0)
                ++s.visible;
            // Partly transparent edge pixels can carry rounded colours, so only full alpha counts
            // as a colour. The mask drops the alpha byte to make the value comparable with
            // rgbOf().
            if (qAlpha(px) == 255)
                s.opaqueColours.insert(px & 0xffffff);
        }
    }
    return s;
}

QRgb rgbOf(const QColor& c) { return c.rgb() & 0xffffff; }

// Captures Qt warnings while alive.
struct WarningRecorder {
    // A Qt message handler is a plain function pointer, so the lambda cannot capture and the list
    // must be static. Two recorders alive at once would share it, and the second would clear what
    // the first had collected.
    static inline QStringList messages;
    QtMessageHandler previous;
    WarningRecorder()
    {
        messages.clear();
        // Nothing is passed on to the previous handler, so messages of every type stay out of the
        // log until the destructor puts that handler back.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            if (type == QtWarningMsg)
                messages.append(m);
        });
    }
    ~WarningRecorder() { qInstallMessageHandler(previous); }
};

using ui::ThemedIcons;

TEST(ThemedIcons, CurrentColorDrawsInTheTextColourAndDisabledAtReducedOpacity)
{
    auto& icons = ThemedIcons::instance();
    icons.setPalette(testPalette(true));
    const QIcon icon = icons.icon(kChevron, ThemedIcons::CurrentColor);
    ASSERT_FALSE(icon.isNull());
    for (const auto mode : {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled})
        EXPECT_EQ(icon.availableSizes(mode).size(), 8) << mode;

    const PixelSummary normal = summarise(icon.pixmap(QSize(24, 24), QIcon::Normal));
    ASSERT_GT(normal.visible, 0);
    EXPECT_EQ(normal.opaqueColours, QSet<QRgb>{rgbOf(QColor(230, 234, 240))});

    const PixelSummary disabled = summarise(icon.pixmap(QSize(24, 24), QIcon::Disabled));
    ASSERT_GT(disabled.visible, 0);
    // Full alpha times the opacity is 255 * 0.4 = 102; the margin of 2 allows for rounding. With
    // that ceiling no pixel can reach 255, hence the empty colour set below.
    EXPECT_NEAR(disabled.maxAlpha, 102, 2);  // opacity 0.4
    EXPECT_TRUE(disabled.opaqueColours.isEmpty());
}

TEST(ThemedIcons, TintedIsASilhouetteInWindowText)
{
    auto& icons = ThemedIcons::instance();
    for (const bool dark : {true, false}) {
        const QPalette palette = testPalette(dark);
        icons.setPalette(palette);
        const QIcon icon = icons.icon(QStringLiteral(":/app/icons/file-search.svg"), ThemedIcons::Tinted);
        ASSERT_FALSE(icon.isNull());
        const PixelSummary normal = summarise(icon.pixmap(QSize(32, 32), QIcon::Normal));
        EXPECT_EQ(normal.opaqueColours, QSet<QRgb>{rgbOf(palette.color(QPalette::WindowText))});
        const PixelSummary disabled = summarise(icon.pixmap(QSize(32, 32), QIcon::Disabled));
        // Either look passes: a faded icon has no opaque pixels, while a solid one must use the
        // palette's disabled text colour and no other.
        EXPECT_TRUE(disabled.opaqueColours.isEmpty()
                    || disabled.opaqueColours
                           == QSet<QRgb>{rgbOf(palette.color(QPalette::Disabled, QPalette::WindowText))});
    }
}

TEST(ThemedIcons, CacheFollowsThePaletteColours)
{
    auto& icons = ThemedIcons::instance();
    icons.setPalette(testPalette(false));
    // The instance may still hold icons from earlier tests, so the count is compared with this
    // starting value rather than with zero.
    const int before = icons.cachedCount();
    EXPECT_TRUE(icons.icon(QString(), ThemedIcons::CurrentColor).isNull());
    EXPECT_EQ(icons.cachedCount(), before);

    icons.icon(kChevron, ThemedIcons::Tinted);
    icons.icon(kChevron, ThemedIcons::CurrentColor);
    const int filled = icons.cachedCount();
    // The same path in two styles needs two entries, so the style is part of what identifies a
    // cached icon.
    EXPECT_GE(filled, 2);
    icons.icon(kChevron, ThemedIcons::CurrentColor);
    EXPECT_EQ(icons.cachedCount(), filled);

    icons.setPalette(testPalette(false));  // same colours: kept
    EXPECT_EQ(icons.cachedCount(), filled);
    EXPECT_EQ(icons.iconColour(), QColor(24, 28, 33));

    icons.setPalette(testPalette(true));  // light to dark: dropped
    EXPECT_EQ(icons.cachedCount(), 0);
    EXPECT_EQ(icons.iconColour(), QColor(230, 234, 240));
}

TEST(ThemedIcons, DisabledColourFallsBackToTheIconColourAtReducedAlpha)
{
    auto& icons = ThemedIcons::instance();
    QPalette palette = testPalette(true);
    // An invalid colour stands for a palette without a disabled text colour and forces the
    // fallback.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor());
    icons.setPalette(palette);
    QColor expected(230, 234, 240);
    expected.setAlphaF(0.4f);
    EXPECT_EQ(icons.disabledColour(), expected);
    // The alpha is dropped from the SVG colour; opacity makes the disabled look instead.
    const PixelSummary disabled =
        summarise(icons.icon(kChevron, ThemedIcons::CurrentColor).pixmap(QSize(24, 24), QIcon::Disabled));
    // If the alpha were applied in the SVG colour as well as by the opacity, the maximum would be
    // about 255 * 0.4 * 0.4 = 41 instead of 102.
    EXPECT_NEAR(disabled.maxAlpha, 102, 2);
}

TEST(ThemedIcons, MissingResourceWarnsOncePerPalette)
{
    auto& icons = ThemedIcons::instance();
    icons.setPalette(testPalette(true));
    WarningRecorder warnings;
    const QString missing = QStringLiteral(":/app/icons/no-such-icon.svg");
    EXPECT_TRUE(icons.icon(missing, ThemedIcons::CurrentColor).isNull());
    // The second request fails in the same way but stays silent, so the message count below
    // remains 1.
    EXPECT_TRUE(icons.icon(missing, ThemedIcons::CurrentColor).isNull());
    ASSERT_EQ(WarningRecorder::messages.size(), 1);
    EXPECT_TRUE(WarningRecorder::messages.first().contains(QLatin1String("Could not load themed SVG icon")));
}

TEST(ThemedIcons, InvalidSvgGivesANullIcon)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off inside an attribute. The file itself can be read, so the failure comes
    // from parsing and has a different message from a missing resource.
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=");
    file.close();
    auto& icons = ThemedIcons::instance();
    icons.setPalette(testPalette(true));
    WarningRecorder warnings;
    EXPECT_TRUE(icons.icon(path, ThemedIcons::CurrentColor).isNull());
    // The SVG parser may log warnings of its own, so the text is searched for in all messages and
    // their number is not checked.
    EXPECT_TRUE(WarningRecorder::messages.join(QLatin1Char('\n')).contains(QLatin1String("Invalid themed SVG icon")));
}

// Device pixel ratios are fixed per process: the scaled case runs in a child with its own scale.
TEST(ThemedIcons, FractionalScaleRoundsPixmapSizes)
{
    // The same test body serves parent and child, and this variable tells them apart. Without the
    // early return the child would start another child, and so on.
    if (qEnvironmentVariableIsSet("TESSARON_TEST_SCALED_CHILD")) {
        // Confirms that the scale factor from the environment took effect; otherwise the size
        // check below would prove nothing.
        ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 1.5);
        auto& icons = ThemedIcons::instance();
        icons.setPalette(testPalette(true));
        const QIcon icon = icons.icon(kChevron, ThemedIcons::CurrentColor);
        const QPixmap pixmap = icon.pixmap(QSize(18, 18), 1.5);
        // 18 logical pixels at a ratio of 1.5 give 18 * 1.5 = 27 device pixels.
        EXPECT_EQ(pixmap.size(), QSize(27, 27));
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARON_TEST_SCALED_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    // The offscreen platform lets the child run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Runs this same test program again, limited by the filter to this one test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ThemedIcons.FractionalScaleRoundsPixmapSizes")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // The test program exits with a non-zero code when a check fails, so a failure in the child
    // shows up here together with its output.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST(ThemedIconButtons, ApplyKeepsThePathAndHooksTheWindowOnce)
{
    // The count covers the whole process, so only the difference is checked: two buttons in one
    // window must add one hook.
    const int hooksBefore = ui::themedIconHookedWindowCount();
    QWidget window;
    auto* first = new QToolButton(&window);
    auto* second = new QToolButton(&window);
    ui::applyThemedIcon(first, kIcons[2]);
    ui::applyThemedIcon(second, kIcons[3]);
    EXPECT_EQ(ui::themedIconHookedWindowCount(), hooksBefore + 1);
    EXPECT_EQ(first->property("themedIconPath").toString(), kIcons[2]);
    EXPECT_FALSE(second->icon().isNull());
    EXPECT_TRUE(window.property("qirThemePaletteHooked").toBool());

    auto* untouched = new QToolButton(&window);
    // An empty path is ignored: the button gets neither the property nor an icon.
    ui::applyThemedIcon(untouched, QString());
    EXPECT_FALSE(untouched->property("themedIconPath").isValid());
    EXPECT_TRUE(untouched->icon().isNull());
}

// Panels often set their icons before they are placed in a window: the hook stays on the panel.
TEST(ThemedIconButtons, PanelHookedBeforeReparentingFollowsTheApplicationPalette)
{
    const QPalette original = QApplication::palette();
    QApplication::setPalette(testPalette(false));
    // Without a parent the panel is its own top-level widget when the icon is applied, so the hook
    // lands on it and not on the window created later.
    auto* panel = new QWidget;
    auto* button = new QToolButton(panel);
    ui::applyThemedIcon(button, kChevron);
    QWidget window;
    // From here the window owns the panel and deletes it when the test ends.
    panel->setParent(&window);
    window.show();
    const auto opaque = [&] {
        return summarise(button->icon().pixmap(QSize(24, 24))).opaqueColours;
    };
    EXPECT_EQ(opaque(), QSet<QRgb>{rgbOf(QColor(24, 28, 33))});
    QApplication::setPalette(testPalette(true));
    // Read straight after the palette change with no wait between, so the refresh must happen
    // within setPalette().
    EXPECT_EQ(opaque(), QSet<QRgb>{rgbOf(QColor(230, 234, 240))});
    // The application palette is shared with later tests and has to be put back.
    QApplication::setPalette(original);
}

TEST(ThemedIconButtons, ThemeChangeEventsRefreshTheWindow)
{
    QWidget window;
    auto* button = new QToolButton(&window);
    ui::applyThemedIcon(button, kChevron);
    // A resize has nothing to do with the theme, so the handler must return false for it.
    QResizeEvent resize(QSize(10, 10), QSize(5, 5));
    EXPECT_FALSE(ui::handleThemeChangeEvent(&window, &resize));
    for (const auto type : {QEvent::PaletteChange, QEvent::ApplicationPaletteChange,
                            QEvent::StyleChange, QEvent::ThemeChange}) {
        // Clearing the icon first makes a non-null icon afterwards proof that the handler applied
        // it again.
        button->setIcon(QIcon());
        QEvent event(type);
        EXPECT_TRUE(ui::handleThemeChangeEvent(&window, &event)) << type;
        EXPECT_FALSE(button->icon().isNull()) << type;
    }
    QEvent event(QEvent::PaletteChange);
    EXPECT_FALSE(ui::handleThemeChangeEvent(nullptr, &event));
}

// Icons as a panel shows them: each icon normal and disabled, on both palettes.
TEST(ThemedIcons, IconSheetOnBothPalettes)
{
    QWidget sheet;
    auto* outer = new QHBoxLayout(&sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    for (const bool dark : {true, false}) {
        const QPalette palette = testPalette(dark);
        auto* panel = new QWidget;
        panel->setAutoFillBackground(true);
        panel->setPalette(palette);
        auto* grid = new QGridLayout(panel);
        grid->setContentsMargins(12, 10, 12, 10);
        grid->setHorizontalSpacing(14);
        auto* heading = new QLabel(dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        grid->addWidget(heading, 0, 0, 1, 4);
        // The shared palette is switched for each panel before its icons are requested. The labels
        // keep rendered pixmaps, so the dark panel's icons stay as they are when the light palette
        // follows.
        ThemedIcons::instance().setPalette(palette);
        for (int style = 0; style < 2; ++style) {
            for (int i = 0; i < kIcons.size(); ++i) {
                const QIcon icon = ThemedIcons::instance().icon(kIcons[i], style);
                for (int m = 0; m < 2; ++m) {
                    auto* label = new QLabel;
                    label->setPixmap(icon.pixmap(QSize(24, 24), m == 0 ? QIcon::Normal : QIcon::Disabled));
                    // Row 0 holds the heading. Style 0 fills rows 1 (normal) and 2 (disabled),
                    // style 1 rows 3 and 4: 1 + 1 * 2 + 1 = 4 is the last.
                    grid->addWidget(label, 1 + style * 2 + m, i);
                }
            }
        }
        outer->addWidget(panel);
    }
    sheet.show();
    const PixelSummary anything = summarise(sheet.grab());
    // Only a blank picture fails here; the look itself is left to the saved screenshot.
    EXPECT_GT(anything.visible, 0);
    testsupport::saveScreenshot(&sheet, QStringLiteral("themed-icons"));
}

}  // namespace
