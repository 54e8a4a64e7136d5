/*
 * Exercises a collapsible panel, a number field and a guard that keeps wheel turns from changing
 * controls by accident. The panel and number tests drive the widgets by direct calls, clicks and
 * keystrokes, then compare the visible text with the signals caught. The guard tests share a
 * scrolling window and send it wheel events that behave like real ones, so an event refused by a
 * control climbs to the scroll area and moves its bar. The last test puts panels and number fields
 * together for a screenshot.
 */
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include "ThemedScreenshot.h"
#include "common/Screenshot.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

namespace {

using ui::CollapsiblePanel;
using ui::FloatInputWidget;

// Which chevron the toggle shows: the themed path it carries.
QString chevronOf(const CollapsiblePanel& panel)
{
    // The test reads the icon path from a property because a rendered icon cannot be compared with
    // a file name.
    return panel.toggleButton()->property("themedIconPath").toString();
}

TEST(CollapsiblePanel, ClicksAndSetExpandedEmitOncePerRealChange)
{
    CollapsiblePanel panel(QStringLiteral("Survey"));
    panel.contentLayout()->addWidget(new QLabel(QStringLiteral("content"), panel.contentWidget()));
    // The panel has to be shown, since isVisible() on its content is false while any ancestor is
    // hidden.
    panel.show();
    QSignalSpy spy(&panel, &CollapsiblePanel::expandedChanged);
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_EQ(panel.toggleButton()->objectName(), QStringLiteral("CollapsiblePanelToggle"));
    EXPECT_EQ(chevronOf(panel), QStringLiteral(":/app/icons/chevron-down.svg"));

    // The panel is already expanded, so this call changes nothing and must not emit.
    panel.setExpanded(true);
    EXPECT_EQ(spy.count(), 0);

    QTest::mouseClick(panel.toggleButton(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    // takeFirst() also empties the spy, which is why the count after the next click is 1 again and
    // not 2.
    EXPECT_FALSE(spy.takeFirst().at(0).toBool());
    EXPECT_FALSE(panel.contentWidget()->isVisible());
    EXPECT_FALSE(panel.toggleButton()->isChecked());
    EXPECT_EQ(chevronOf(panel), QStringLiteral(":/app/icons/chevron-left.svg"));

    QTest::mouseClick(panel.toggleButton(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.takeFirst().at(0).toBool());
    EXPECT_TRUE(panel.contentWidget()->isVisible());
    EXPECT_EQ(chevronOf(panel), QStringLiteral(":/app/icons/chevron-down.svg"));

    // The first call collapses the panel and emits; the second finds it collapsed, so the count
    // stays at 1.
    panel.setExpanded(false);
    panel.setExpanded(false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(panel.toggleButton()->isChecked());
}

TEST(FloatInputWidget, FormatsWithoutScientificNotation)
{
    // Significant digits set how many places are kept, but never cut whole digits: with 3,
    // 1234.567 gives 1235, 98.76 gives 98.8 and 0.012345 gives 0.0123. Decimals remain the upper
    // limit, so 2 decimals with 6 significant digits turn 3.14159 into 3.14. Zero significant
    // digits means no such limit. Trailing zeros are dropped, and the tie 2.5 rounds away from
    // zero to 3, not to the even 2.
    const struct {
        int decimals;
        int significant;
        double value;
        const char* text;
    } cases[] = {
        {4, 0, 12.34, "12.34"},
        {4, 0, 5.0, "5"},
        {4, 0, 100.0, "100"},
        {4, 0, -0.5, "-0.5"},
        {10, 3, 1234.567, "1235"},
        {10, 3, 0.012345, "0.0123"},
        {10, 3, 0.0, "0"},
        {10, 3, 98.76, "98.8"},
        {2, 6, 3.14159, "3.14"},
        {0, 0, 2.5, "3"},
    };
    for (const auto& c : cases) {
        FloatInputWidget input;
        input.setScientificNotationAllowed(false);
        input.setDecimals(c.decimals);
        input.setSignificantDigits(c.significant);
        input.setValue(c.value);
        EXPECT_EQ(input.lineEdit()->text(), QString::fromLatin1(c.text)) << c.value;
    }
}

TEST(FloatInputWidget, ScientificFormShowsNoBinaryNoise)
{
    // In this mode the decimals setting works as a count of significant digits: with 4, 2.5e-7
    // stays 2.5e-07, where four fixed places would show 0. With 17, the shortest text that reads
    // back to the same double is expected, so 0.001 gains no stray digits, while 0.1 + 0.2 keeps
    // its final 4 because that sum really differs from 0.3.
    const struct {
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {17, 1e-6, "1e-06"},
        {17, 0.001, "0.001"},
        {17, 0.1 + 0.2, "0.30000000000000004"},
        {17, 1.0 / 3.0, "0.3333333333333333"},
        {4, 1.0 / 3.0, "0.3333"},
        {4, 2.5e-7, "2.5e-07"},
        {17, 0.0, "0"},
    };
    for (const auto& c : cases) {
        FloatInputWidget input;
        input.setDecimals(c.decimals);
        input.setValue(c.value);
        EXPECT_EQ(input.lineEdit()->text(), QString::fromLatin1(c.text)) << c.decimals << " " << c.value;
        // Rounding to 4 digits loses part of 1/3, so an exact round trip is asked for only at 17.
        if (c.decimals == 17) {
            EXPECT_EQ(input.value(), c.value) << c.value;
        }
    }
}

TEST(FloatInputWidget, SetValueIsSilentAndValueFallsBack)
{
    FloatInputWidget input;
    // Both spies exist before the first setValue(), so they would catch a signal from the change
    // itself as well as from the repeated call.
    QSignalSpy texts(&input, &FloatInputWidget::textChanged);
    QSignalSpy values(&input, &FloatInputWidget::valueChanged);
    input.setValue(2.5e-7);
    EXPECT_EQ(input.lineEdit()->text(), QStringLiteral("2.5e-07"));
    input.setValue(2.5e-7);
    EXPECT_EQ(texts.count(), 0);
    EXPECT_EQ(values.count(), 0);
    // The argument is a fallback for a field that holds no number. Here the field has one, so 7.5
    // is ignored; once the text is empty or only blanks, 7.5 comes back.
    EXPECT_DOUBLE_EQ(input.value(7.5), 2.5e-7);

    input.lineEdit()->clear();
    EXPECT_DOUBLE_EQ(input.value(7.5), 7.5);
    input.lineEdit()->setText(QStringLiteral("   "));
    EXPECT_DOUBLE_EQ(input.value(7.5), 7.5);

    // A negative count is clamped to 0, the value that means no limit.
    input.setSignificantDigits(-3);
    EXPECT_EQ(input.significantDigits(), 0);
}

TEST(FloatInputWidget, TypingEmitsTextThenValue)
{
    FloatInputWidget input;
    // The range is wide enough for 1000 to be accepted as it is typed.
    input.setRange(-1e9, 1e9);
    QStringList order;
    QObject::connect(&input, &FloatInputWidget::textChanged,
                     [&](const QString& t) { order << QStringLiteral("text:") + t; });
    QObject::connect(&input, &FloatInputWidget::valueChanged,
                     [&](double v) { order << QStringLiteral("value:") + QString::number(v); });
    QTest::keyClicks(input.lineEdit(), QStringLiteral("1e3"));
    ASSERT_GE(order.size(), 2);
    // Earlier keys such as the lone 1 emit signals too, so only the pair from the last key is
    // compared: the text comes first, then its value.
    EXPECT_EQ(order.mid(order.size() - 2),
              (QStringList{QStringLiteral("text:1e3"), QStringLiteral("value:1000")}));

    order.clear();
    input.lineEdit()->clear();
    // Clearing the field may add entries of its own; they are dropped here so that the next check
    // sees the minus key alone.
    order.clear();
    QTest::keyClicks(input.lineEdit(), QStringLiteral("-"));
    // A lone minus sign is not yet a number, so the text is reported but no value follows.
    EXPECT_EQ(order, QStringList{QStringLiteral("text:-")});
}

TEST(FloatInputWidget, IgnoresTheUserLocale)
{
    // A default-constructed QLocale holds the current default, kept here because setDefault() acts
    // on the whole process and would reach later tests.
    const QLocale previous;
    // German writes a decimal comma and uses the point to group thousands, so a field that
    // followed this locale would show 1,5 and could misread a typed 1.5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The field lives in an inner block, so it is created and destroyed while the German
        // default is in force.
        FloatInputWidget input;
        input.setScientificNotationAllowed(false);
        input.setDecimals(3);
        input.setValue(1.5);
        EXPECT_EQ(input.lineEdit()->text(), QStringLiteral("1.5"));
        input.setValue(12345.25);
        EXPECT_EQ(input.lineEdit()->text(), QStringLiteral("12345.25"));

        input.lineEdit()->clear();
        QSignalSpy values(&input, &FloatInputWidget::valueChanged);
        QTest::keyClicks(input.lineEdit(), QStringLiteral("1.5"));
        ASSERT_GE(values.count(), 1);
        EXPECT_DOUBLE_EQ(values.last().at(0).toDouble(), 1.5);
        EXPECT_DOUBLE_EQ(input.value(0.0), 1.5);
    }
    QLocale::setDefault(previous);
}

TEST(FloatInputWidget, LabelShowsOnlyWithText)
{
    FloatInputWidget input;
    // Without this, the label would count as invisible whatever its text, and the checks for a
    // hidden label would prove nothing.
    input.show();
    // Text made only of blanks is treated like no text.
    input.setLabelText(QStringLiteral("  "));
    EXPECT_FALSE(input.label()->isVisible());
    input.setLabelText(QStringLiteral("m"));
    EXPECT_TRUE(input.label()->isVisible());
    input.setLabelText(QString());
    EXPECT_FALSE(input.label()->isVisible());
}

// A tall panel in a scroll area, as the side panels are built.
struct ScrollingPanel {
    // The window is held by value and owns the other widgets through Qt parenting, so the raw
    // pointers below are valid only as long as this struct.
    QWidget window;
    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    QSpinBox* spin = nullptr;
    QComboBox* combo = nullptr;

    ScrollingPanel()
    {
        auto* layout = new QVBoxLayout(&window);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        // This policy lets a wheel turn give focus by itself. It is set on purpose, so that the
        // tests can see the guard replace it with StrongFocus.
        spin->setFocusPolicy(Qt::WheelFocus);
        rows->addWidget(spin);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        combo->setCurrentIndex(1);
        rows->addWidget(combo);
        // The spacing makes the content far taller than the 200 pixel window, so the scroll bar
        // has room to move.
        rows->addSpacing(1500);
        area->setWidget(content);
        layout->addWidget(area);
        window.resize(300, 200);
    }

    void show()
    {
        window.show();
        // Widgets get keyboard focus only in the active window, and the tests below depend on
        // hasFocus().
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }

    // Delivered as a real wheel turn is, so an ignored event travels to the parents.
    static void wheel(QWidget* target, int steps = -1)
    {
        const QPointF pos(target->width() / 2.0, target->height() / 2.0);
        // Qt counts 120 units for one wheel notch, so steps = -1 sends -120 and scrolls down,
        // while +1 raises a spin box by one.
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, 120 * steps),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent would clear the spontaneous mark; notify keeps it.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(target, &event);
    }

    // In a spin box the pointer normally rests on the inner line edit, so the tests aim there; an
    // event aimed at the outer widget would skip that child.
    QWidget* spinEditor() const { return spin->findChild<QLineEdit*>(); }
};

TEST(WheelInputGuard, UnfocusedControlsLeaveTheWheelToTheScrollArea)
{
    ScrollingPanel panel;
    installWheelInputGuard(&panel.window);
    panel.show();
    // With StrongFocus, a click or Tab still gives focus but a wheel turn no longer does.
    EXPECT_EQ(panel.spin->focusPolicy(), Qt::StrongFocus);

    ScrollingPanel::wheel(panel.spinEditor());
    EXPECT_EQ(panel.spin->value(), 50);
    EXPECT_GT(panel.area->verticalScrollBar()->value(), 0);

    // The first turn has already moved the bar, so the turn over the combo box is measured from
    // here and not from 0.
    const int scrolled = panel.area->verticalScrollBar()->value();
    ScrollingPanel::wheel(panel.combo);
    EXPECT_EQ(panel.combo->currentIndex(), 1);
    EXPECT_GT(panel.area->verticalScrollBar()->value(), scrolled);

    // A click activates the control: from then on it takes the wheel while focused.
    panel.area->verticalScrollBar()->setValue(0);
    QTest::mouseClick(panel.spinEditor(), Qt::LeftButton);
    ASSERT_TRUE(panel.spin->hasFocus());
    ScrollingPanel::wheel(panel.spinEditor(), 1);
    // One notch up takes 50 to 51, which shows that the clicked control used the event.
    EXPECT_EQ(panel.spin->value(), 51);
    EXPECT_EQ(panel.area->verticalScrollBar()->value(), 0);

    // Programmatic focus does not activate another control.
    panel.combo->setFocus(Qt::OtherFocusReason);
    ScrollingPanel::wheel(panel.combo);
    EXPECT_EQ(panel.combo->currentIndex(), 1);
}

TEST(WheelInputGuard, PanelsCanRefuseTheWheelEvenToFocusedControls)
{
    ScrollingPanel panel;
    // With this property on the root, the same click and upward turn that gave 51 in the test
    // above leave the value at 50.
    panel.window.setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(&panel.window);
    panel.show();
    QTest::mouseClick(panel.spinEditor(), Qt::LeftButton);
    ASSERT_TRUE(panel.spin->hasFocus());
    ScrollingPanel::wheel(panel.spinEditor(), 1);
    EXPECT_EQ(panel.spin->value(), 50);
}

TEST(WheelInputGuard, OneGuardPerRootAndLaterControlsAreCovered)
{
    ScrollingPanel panel;
    installWheelInputGuard(&panel.window);
    // A second install on the same root must not add another guard, and a null root is accepted
    // and does nothing.
    installWheelInputGuard(&panel.window);
    installWheelInputGuard(nullptr);
    EXPECT_EQ(panel.window.findChildren<WheelInputGuard*>().size(), 1);
    EXPECT_TRUE(panel.window.property("tessaron.wheelGuardRootInstalled").toBool());

    // This control is created after the guard was installed, so it checks that children added
    // later are found, marked as tracked and given StrongFocus.
    auto* later = new QDoubleSpinBox;
    later->setValue(3.0);
    later->setFocusPolicy(Qt::WheelFocus);
    panel.content->layout()->addWidget(later);
    panel.show();
    EXPECT_TRUE(later->property("tessaron.wheelGuardTrackedObject").toBool());
    EXPECT_EQ(later->focusPolicy(), Qt::StrongFocus);
    ScrollingPanel::wheel(later);
    EXPECT_DOUBLE_EQ(later->value(), 3.0);
}

// A depth-slice panel as the side panels use them: one expanded, one collapsed.
TEST(CollapsiblePanel, ExpandedAndCollapsedWithAFloatInput)
{
    // Declared before the window, so the theme is released only after the widgets that use it are
    // gone.
    testsupport::ScopedTheme theme(ApplicationThemeMode::Dark);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* slice = new CollapsiblePanel(QStringLiteral("Depth slice"));
    auto* form = new QFormLayout;
    auto* depth = new FloatInputWidget;
    depth->setScientificNotationAllowed(false);
    depth->setDecimals(2);
    depth->setValue(42.5);
    depth->setLabelText(QStringLiteral("m"));
    form->addRow(QStringLiteral("Depth below surface"), depth);
    auto* thickness = new FloatInputWidget;
    thickness->setScientificNotationAllowed(false);
    thickness->setDecimals(2);
    thickness->setValue(10);
    thickness->setLabelText(QStringLiteral("m"));
    form->addRow(QStringLiteral("Slice thickness"), thickness);
    auto* conductivity = new FloatInputWidget;
    // Scientific notation is left at its default here, unlike in the two fields above.
    conductivity->setSignificantDigits(3);
    conductivity->setValue(0.0125);
    conductivity->setLabelText(QStringLiteral("S/m"));
    form->addRow(QStringLiteral("Minimum conductivity"), conductivity);
    slice->contentLayout()->addLayout(form);
    layout->addWidget(slice);
    auto* grid = new CollapsiblePanel(QStringLiteral("Gridding"));
    grid->contentLayout()->addWidget(new FloatInputWidget);
    grid->setExpanded(false);
    layout->addWidget(grid);
    layout->addStretch(1);
    window.resize(340, 190);
    window.show();
    // Visibility is checked after window.show(), because a child of a hidden window always reports
    // false.
    EXPECT_TRUE(depth->label()->isVisible());
    EXPECT_FALSE(grid->contentWidget()->isVisible());
    testsupport::saveScreenshot(&window, QStringLiteral("collapsible-panels"));
}

}  // namespace
