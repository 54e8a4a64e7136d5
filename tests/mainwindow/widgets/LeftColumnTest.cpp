#include "ColumnFixture.h"

#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QWheelEvent>

using columntest::ColumnTest;

namespace {

// Delivers the event straight to the widget and returns when it has been handled, without the
// mouse having to be over it. The delta is in eighths of a degree: 120 is one notch of 15 degrees,
// and a positive value turns the wheel away from the user.
void sendWheel(QWidget* widget, int delta)
{
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

TEST_F(ColumnTest, StoredExaggerationPicksOrAddsItsItemAndStaysStored)
{
    // The list normally has seven items. 2.0 is among them; 0.7 is not but lies within their
    // range, so it gets an eighth item. 0 and -3 fall below the range and show the lowest item, 25
    // lies above it and shows the highest.
    const struct {
        double stored;
        const char* shown;
        int items;
    } cases[] = {{2.0, "2 x", 7}, {0.7, "0.7 x", 8}, {0.0, "0.5 x", 7}, {-3.0, "0.5 x", 7}, {25.0, "10 x", 7}};
    for (const auto& c : cases) {
        setProjectValue("project/verticalExaggeration", c.stored);
        MainWindow* window = makeWindow(false);
        auto* combo = child<QComboBox>(window, "VerticalExaggerationCombo");
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(c.shown)) << c.stored;
        EXPECT_EQ(combo->count(), c.items) << c.stored;
        // An added value goes to the end of the list and is not sorted in, so "0.7 x" comes after
        // "10 x".
        EXPECT_EQ(combo->itemText(combo->count() - 1), c.items == 8 ? QStringLiteral("0.7 x") : QStringLiteral("10 x"));
        // The control may show a different number, but the project keeps what was stored: 25 stays
        // 25 while "10 x" is displayed.
        EXPECT_EQ(projectValue("project/verticalExaggeration").toDouble(), c.stored);
        // The next round needs a new window, because the stored value is taken up while the window
        // is built.
        windows.clear();
    }
}

TEST_F(ColumnTest, StoredDepthIsShownWithinItsRangeAndStaysStored)
{
    // 6000 m is shown as the upper limit of 5000 and -5 as the lower limit of 0, while 750 passes
    // unchanged.
    const struct {
        double stored;
        double shown;
    } cases[] = {{6000.0, 5000.0}, {-5.0, 0.0}, {750.0, 750.0}};
    for (const auto& c : cases) {
        setProjectValue("project/maxSectionDepth", c.stored);
        MainWindow* window = makeWindow(false);
        auto* spin = child<QDoubleSpinBox>(window, "MaxSectionDepthSpin");
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->value(), c.shown);
        EXPECT_EQ(spin->suffix(), QStringLiteral(" m"));
        EXPECT_EQ(projectValue("project/maxSectionDepth").toDouble(), c.stored);
        windows.clear();
    }
}

// A project kept in global range mode opens with Global checked and can leave it; opening
// it calls no section command and changes no section setting.
TEST_F(ColumnTest, BuildingRunsNoHandlerAndKeepsTheStoredRangeScope)
{
    setProjectValue("section/histogramGlobal", true);
    setProjectValue("section/histogramEqualized", true);
    setProjectValue("section/dataMin", -2.5);
    setProjectValue("section/dataMax", 4.0);
    setProjectValue("section/stnDecimation", 3);
    setProjectValue("project/sectionCount", 2);
    setProjectValue("section/invertLut", false);
    ASSERT_TRUE(store().save());
    const QString ini = QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini"));
    // Opens the settings file anew at each call and so compares what is on disk, not what the
    // store holds in memory.
    auto sectionKeys = [&ini] {
        QSettings file(ini, QSettings::IniFormat);
        QStringList pairs;
        file.beginGroup(QStringLiteral("section"));
        for (const QString& key : file.allKeys())
            pairs.append(key + u'=' + file.value(key).toString());
        return pairs;
    };
    const QStringList before = sectionKeys();
    // Makes sure the list read from the file is not empty; otherwise two empty lists would compare
    // equal at the end.
    ASSERT_TRUE(before.contains(QStringLiteral("histogramGlobal=true")));

    MainWindow* window = makeWindow(false);
    EXPECT_TRUE(sections->commands.isEmpty()) << qPrintable(sections->commands.join(u','));
    EXPECT_TRUE(child<QRadioButton>(window, "SectionHistogramGlobalRadio")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(window, "SectionHistogramIndividualRadio")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(window, "SectionHistogramMapRadio")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(window, "InvertColoursCheck")->isChecked());
    EXPECT_EQ(child<QDoubleSpinBox>(window, "ColourDataMinSpin")->value(), -2.5);
    EXPECT_EQ(child<QComboBox>(window, "StationDecimationCombo")->currentText(), QStringLiteral("3"));
    EXPECT_EQ(child<QComboBox>(window, "SectionCountCombo")->currentText(), QStringLiteral("2"));
    for (const char* name : {"SectionHistogramRecalcButton", "SectionHistogramSelectFileButton"})
        EXPECT_TRUE(child<QToolButton>(window, name)->isEnabled()) << name;
    // Writes the store out again, so a section setting changed while the window was built would
    // now show up in the file.
    store().save();
    EXPECT_EQ(sectionKeys(), before);

    child<QRadioButton>(window, "SectionHistogramIndividualRadio")->click();
    EXPECT_FALSE(projectValue("section/histogramGlobal").toBool());
    EXPECT_TRUE(sections->commands.contains(QStringLiteral("invalidateSectionSlots")));

    // Under linear mapping the scope stays a choice: one range over the project's lines or each
    // line's own; only the histogram buttons are switched off.
    child<QRadioButton>(window, "SectionLinearMapRadio")->click();
    auto* global = child<QRadioButton>(window, "SectionHistogramGlobalRadio");
    EXPECT_TRUE(global->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(window, "SectionHistogramIndividualRadio")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(window, "SectionHistogramRecalcButton")->isEnabled());
    // The click on the Individual button has already recorded this command, so the list is emptied
    // to make the check below depend on the new click.
    sections->commands.clear();
    QTest::mouseClick(global, Qt::LeftButton);
    EXPECT_TRUE(global->isChecked());
    EXPECT_TRUE(projectValue("section/histogramGlobal").toBool());
    EXPECT_TRUE(sections->commands.contains(QStringLiteral("invalidateSectionSlots")));
}

TEST_F(ColumnTest, TheWheelNeverChangesSpinsOrCombosEvenWithFocus)
{
    MainWindow* window = makeWindow(true);
    auto* spin = child<QDoubleSpinBox>(window, "MaxSectionDepthSpin");
    auto* combo = child<QComboBox>(window, "VerticalExaggerationCombo");
    auto* decimation = child<QComboBox>(window, "StationDecimationCombo");
    ASSERT_TRUE(spin && combo && decimation);
    const double depth = spin->value();
    const int exaggeration = combo->currentIndex();
    const int step = decimation->currentIndex();
    // One notch up and two notches down do not cancel out, so a control away from its limits that
    // followed the wheel would end on another value. Focus is set first because a widget may
    // ignore the wheel without it and accept it afterwards.
    for (QWidget* control : std::initializer_list<QWidget*>{spin, combo, decimation}) {
        control->setFocus(Qt::MouseFocusReason);
        sendWheel(control, 120);
        sendWheel(control, -240);
    }
    EXPECT_EQ(spin->value(), depth);
    EXPECT_EQ(combo->currentIndex(), exaggeration);
    EXPECT_EQ(decimation->currentIndex(), step);
}

TEST_F(ColumnTest, NavigationButtonsRunTheirSectionCommands)
{
    MainWindow* window = makeWindow(false);
    // The recorded text includes the argument. The zoom factors are reciprocal, 1.25 x 0.8 = 1, so
    // one click out and one click in give the same scale again.
    const struct {
        const char* button;
        const char* call;
    } cases[] = {
        {"NavigationPageLeftButton", "pageSectionsLeft"},
        {"NavigationPageRightButton", "pageSectionsRight"},
        {"NavigationCarriageReturnButton", "jumpAheadBySectionCount"},
        {"NavigationSnapLeftButton", "snapSectionsToMinimumStation"},
        {"NavigationSnapRightButton", "snapSectionsToMaximumStation"},
        {"NavigationSnapTopButton", "alignSectionsToHighestRl"},
        {"NavigationZoomOutButton", "zoomSections 1.25"},
        {"NavigationZoomInButton", "zoomSections 0.8"},
        {"NavigationFitButton", "fitVisibleSections"},
    };
    for (const auto& c : cases) {
        auto* button = child<QToolButton>(window, c.button);
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->icon().isNull()) << c.button;
        // Emptied before each click; the comparison with a list of one entry then also fails when
        // a button runs a second command.
        fakes.log->calls.clear();
        button->click();
        EXPECT_EQ(fakes.log->calls, QStringList{QString::fromLatin1(c.call)}) << c.button;
    }
    auto* restore = child<QToolButton>(window, "NavigationRestoreViewButton");
    EXPECT_FALSE(restore->isEnabled());
    // The listener is a callback that the test calls itself to play the section view reporting
    // whether there is an earlier view to return to.
    ASSERT_TRUE(sections->historyListener);
    sections->historyListener(true);
    EXPECT_TRUE(restore->isEnabled());
    restore->click();
    EXPECT_TRUE(sections->commands.contains(QStringLiteral("restorePreviousSectionView")));
    sections->historyListener(false);
    EXPECT_FALSE(restore->isEnabled());
}

TEST_F(ColumnTest, LineContextPageStartsWithOptionsFoldedAndAFixedOpacityLabel)
{
    MainWindow* window = makeWindow(false);
    auto* options = child<ui::CollapsiblePanel>(window, "LineContextOptionsPanel");
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->isExpanded());
    auto* slider = child<QSlider>(window, "LineContextXyzOpacitySlider");
    auto* label = child<QLabel>(window, "LineContextXyzOpacityValueLabel");
    ASSERT_TRUE(slider && label);
    // Taken before the text changes, so that "100%" and "0%" can be shown to need no other width.
    // A label that resized would shift the slider beside it during a drag.
    const int width = label->width();
    slider->setValue(100);
    EXPECT_EQ(label->text(), QStringLiteral("100%"));
    EXPECT_EQ(projectValue("lineContext/xyzOpacity").toDouble(), 1.0);
    slider->setValue(0);
    EXPECT_EQ(label->text(), QStringLiteral("0%"));
    EXPECT_EQ(projectValue("lineContext/xyzOpacity").toDouble(), 0.0);
    EXPECT_EQ(label->width(), width);
    EXPECT_EQ(label->minimumWidth(), label->maximumWidth());
    EXPECT_TRUE(maps->calls.contains(QStringLiteral("opacity 0")));
}
