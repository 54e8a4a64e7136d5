/*
 * Checks how stored theme names are read, what colours the two fixed palettes hold, and how a
 * switch of mode changes the running application. The first two tests call plain functions; the
 * others go through applyApplicationTheme() and read the result back from QApplication. Style,
 * palette and the "qir." properties on the application object are shared by the whole process, so
 * each test that switches the mode ends by applying System again. The last test renders a sample
 * form and checks one background pixel in Dark and in Light.
 */
#include "ui/common/widgets/ApplicationTheme.h"

#include "common/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Null when there is no application object or when it is only a QCoreApplication, so the theme
// tests need a main that creates a full QApplication.
QApplication* app() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

TEST(ApplicationTheme, ParsesStoredTexts)
{
    // Outer blanks and letter case do not count, and underscore, hyphen and space are equal inside
    // a name: "FUSION_SYSTEM" and "  Fusion System" give the same mode. "fusion" alone is no mode
    // name and falls back to System, as does an unknown text such as "solarized".
    const struct {
        const char* text;
        ApplicationThemeMode mode;
    } cases[] = {
        {" DARK ", ApplicationThemeMode::Dark},
        {"dark", ApplicationThemeMode::Dark},
        {"Light", ApplicationThemeMode::Light},
        {"FUSION_SYSTEM", ApplicationThemeMode::FusionSystem},
        {"fusion-system", ApplicationThemeMode::FusionSystem},
        {"  Fusion System", ApplicationThemeMode::FusionSystem},
        {"fusion", ApplicationThemeMode::System},
        {"", ApplicationThemeMode::System},
        {"system", ApplicationThemeMode::System},
        {"solarized", ApplicationThemeMode::System},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseApplicationThemeMode(QString::fromUtf8(c.text)), c.mode) << c.text;
}

TEST(ApplicationTheme, FixedPalettesHoldTheirColoursInEveryGroup)
{
    const QPalette dark = buildDarkPalette();
    // QColor equality includes alpha, so the placeholder rows need their fourth value of 110. The
    // Light, Mid and Dark rows derive the expected colour with Qt's own lighter() and darker(),
    // which keeps the rounding identical: lighter(150) takes the brightest channel of (42, 46, 53)
    // from 53 to about 80. Disabled rows start from (39, 43, 49) instead.
    const struct {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor colour;
    } darkCases[] = {
        {QPalette::Active, QPalette::Window, QColor(34, 37, 42)},
        {QPalette::Inactive, QPalette::WindowText, QColor(230, 234, 240)},
        {QPalette::Disabled, QPalette::WindowText, QColor(137, 145, 157)},
        {QPalette::Active, QPalette::PlaceholderText, QColor(230, 234, 240, 110)},
        {QPalette::Disabled, QPalette::PlaceholderText, QColor(132, 141, 153, 110)},
        {QPalette::Active, QPalette::Highlight, QColor(88, 155, 255)},
        {QPalette::Disabled, QPalette::Highlight, QColor(66, 96, 143)},
        {QPalette::Inactive, QPalette::LinkVisited, QColor(173, 146, 255)},
        {QPalette::Active, QPalette::Light, QColor(42, 46, 53).lighter(150)},
        {QPalette::Disabled, QPalette::Light, QColor(39, 43, 49).lighter(150)},
        {QPalette::Active, QPalette::Mid, QColor(42, 46, 53).darker(150)},
        {QPalette::Disabled, QPalette::Dark, QColor(39, 43, 49).darker(200)},
        {QPalette::Inactive, QPalette::Shadow, QColor(0, 0, 0)},
        {QPalette::Disabled, QPalette::BrightText, QColor(255, 122, 122)},
    };
    for (const auto& c : darkCases)
        EXPECT_EQ(dark.color(c.group, c.role), c.colour) << c.group << " " << c.role;

    const QPalette light = buildLightPalette();
    EXPECT_EQ(light.color(QPalette::Active, QPalette::Window), QColor(242, 244, 247));
    EXPECT_EQ(light.color(QPalette::Disabled, QPalette::Text), QColor(140, 146, 156));
    EXPECT_EQ(light.color(QPalette::Inactive, QPalette::Highlight), QColor(33, 111, 255));
    EXPECT_EQ(light.color(QPalette::Active, QPalette::BrightText), QColor(183, 28, 28));
    // The colour alone would not show a brush of style NoBrush, which paints nothing, so the style
    // is checked too.
    EXPECT_EQ(light.brush(QPalette::Active, QPalette::Base).style(), Qt::SolidPattern);
}

// The platform appearance is captured once per process; this test owns the first application.
TEST(ApplicationTheme, SystemRestoresTheCapturedStyleAndPalette)
{
    // An unset property reads as false. If something earlier in the process has already applied a
    // theme, the capture exists and the start values below no longer describe it, so they are
    // compared only on a first capture.
    const bool firstCapture = !app()->property("qir.systemPaletteCaptured").toBool();
    if (firstCapture) {
        // A platform style other than Fusion shows that System really goes back to it.
        if (QStyle* windows = QStyleFactory::create(QStringLiteral("Windows")))
            QApplication::setStyle(windows);
    }
    // Read before the first applyApplicationTheme() call, which may replace both.
    const QString startStyle = QApplication::style()->objectName();
    const QColor startWindow = QApplication::palette().color(QPalette::Window);

    applyApplicationTheme(app(), ApplicationThemeMode::System);
    // From here on the captured properties are the reference, which keeps the rest of the test
    // valid whether or not the capture happened here.
    const QString platformStyle = app()->property("qir.systemStyleName").toString();
    const QColor platformWindow = app()->property("qir.systemPaletteWindow").value<QColor>();
    ASSERT_TRUE(app()->property("qir.systemPaletteCaptured").toBool());
    if (firstCapture) {
        EXPECT_EQ(platformStyle, startStyle);
        EXPECT_EQ(platformWindow, startWindow);
    }

    applyApplicationTheme(app(), ApplicationThemeMode::Dark);
    EXPECT_EQ(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(34, 37, 42));

    // Fusion and the dark palette are active now, so System can only get back to the platform look
    // from the remembered values.
    applyApplicationTheme(app(), ApplicationThemeMode::System);
    EXPECT_EQ(QApplication::style()->objectName(), platformStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platformWindow);
    EXPECT_EQ(QApplication::palette().color(QPalette::Text),
              app()->property("qir.systemPaletteText").value<QColor>());

    // The capture is not repeated: a second Dark and System leave the remembered values alone.
    applyApplicationTheme(app(), ApplicationThemeMode::Dark);
    // A capture repeated while Dark is active would store "fusion" and (34, 37, 42) as the
    // platform values, and System could then never leave the dark look.
    applyApplicationTheme(app(), ApplicationThemeMode::System);
    EXPECT_EQ(app()->property("qir.systemStyleName").toString(), platformStyle);
    EXPECT_EQ(app()->property("qir.systemPaletteWindow").value<QColor>(), platformWindow);
}

TEST(ApplicationTheme, DarkSetsEveryGroupAndKeepsSelectionsInInactiveWindows)
{
    applyApplicationTheme(app(), ApplicationThemeMode::Dark);
    // Taken from the application, not from buildDarkPalette(), so that the check covers what is
    // left after the style and palette have both been set.
    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::WindowText), QColor(230, 234, 240));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Base), QColor(22, 24, 28));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), QColor(137, 145, 157));
    // Placeholder and normal text share the colour (230, 234, 240) in the Active group; only the
    // alpha of 110 tells a hint from typed text.
    EXPECT_EQ(p.color(QPalette::Active, QPalette::PlaceholderText).alpha(), 110);
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::PlaceholderText).alpha(), 110);
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Light), QColor(42, 46, 53).lighter(150));

    for (const auto mode : {ApplicationThemeMode::System, ApplicationThemeMode::FusionSystem,
                            ApplicationThemeMode::Light, ApplicationThemeMode::Dark}) {
        applyApplicationTheme(app(), mode);
        const QPalette q = QApplication::palette();
        // With equal brushes a selected row looks the same after its window loses the focus. This
        // has to hold in each of the four modes, including those that start from a platform
        // palette.
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
            EXPECT_EQ(q.brush(QPalette::Inactive, role), q.brush(QPalette::Active, role))
                << int(mode) << " " << role;
        }
    }
    applyApplicationTheme(app(), ApplicationThemeMode::System);
}

// A small acquisition form, as the start-up dialogs are built.
std::unique_ptr<QWidget> sampleForm()
{
    // The caller owns the form and the form owns the rest. The inner layouts are created without a
    // parent; addLayout() puts them, and the widgets already in them, under the form.
    auto form = std::make_unique<QWidget>();
    form->setWindowTitle(QStringLiteral("Survey import"));
    auto* layout = new QVBoxLayout(form.get());
    auto* fields = new QFormLayout;
    auto* name = new QLineEdit(QStringLiteral("Musgrave WB MGA52"));
    fields->addRow(QStringLiteral("Survey"), name);
    auto* crs = new QComboBox;
    crs->addItems({QStringLiteral("EPSG:28352 - GDA94 / MGA zone 52")});
    fields->addRow(QStringLiteral("Coordinate reference"), crs);
    auto* spacing = new QDoubleSpinBox;
    spacing->setDecimals(1);
    // The range must come before the value: a QDoubleSpinBox ends at 99.99 by default and would
    // clamp 2000 to that.
    spacing->setRange(0, 10000);
    spacing->setValue(2000.0);
    spacing->setSuffix(QStringLiteral(" m"));
    fields->addRow(QStringLiteral("Line spacing"), spacing);
    auto* filter = new QLineEdit;
    // The field stays empty so that the PlaceholderText colour is visible.
    filter->setPlaceholderText(QStringLiteral("Filter lines"));
    fields->addRow(QStringLiteral("Filter"), filter);
    layout->addLayout(fields);
    auto* lines = new QListWidget;
    for (const char* line : {"L100010", "L100020", "L100030", "L100040", "L100050"})
        lines->addItem(QString::fromLatin1(line));
    // Selects L100030, which brings the Highlight colours into the picture.
    lines->setCurrentRow(2);
    lines->setMaximumHeight(110);
    layout->addWidget(lines);
    auto* reprocess = new QCheckBox(QStringLiteral("Reprocess TEM after import"));
    reprocess->setChecked(true);
    layout->addWidget(reprocess);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* preview = new QPushButton(QStringLiteral("Preview"));
    // A disabled button shows the Disabled group next to the active ones.
    preview->setEnabled(false);
    buttons->addWidget(preview);
    auto* ok = new QPushButton(QStringLiteral("Import"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    layout->addLayout(buttons);
    form->resize(420, 330);
    return form;
}

TEST(ApplicationTheme, SampleFormInDarkAndLight)
{
    for (const auto& [mode, name] :
         {std::pair{ApplicationThemeMode::Dark, "theme-form-dark"},
          std::pair{ApplicationThemeMode::Light, "theme-form-light"}}) {
        // Applied before the form is built, so its widgets are created under the mode being
        // pictured.
        applyApplicationTheme(app(), mode);
        auto form = sampleForm();
        form->show();
        const QImage image = form->grab().toImage();
        const QColor window = mode == ApplicationThemeMode::Dark ? QColor(34, 37, 42)
                                                                  : QColor(242, 244, 247);
        // Two pixels from the left and near the bottom edge lies the layout's margin, where no
        // control is drawn and the plain Window colour must show.
        EXPECT_EQ(image.pixelColor(2, image.height() - 2), window);
        testsupport::saveScreenshot(form.get(), QString::fromLatin1(name));
    }
    // The loop ends in Light, which would otherwise carry over into later tests of the same
    // process.
    applyApplicationTheme(app(), ApplicationThemeMode::System);
}

}  // namespace
