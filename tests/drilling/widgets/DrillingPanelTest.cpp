/*
 * Checks that several panels on one shared model show and write the same configuration. The second
 * constructor argument picks the view, which decides the controls a panel has and the field its
 * visibility box writes. A control writes to the model, and the model's signals bring the other
 * panels up to date, so the tests change one panel and read another. That refresh must not write
 * back, and a panel whose model is null or destroyed stays disabled.
 */
#include "common/Screenshot.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using core::drilling::Model;

// Looks a control up by object name and type. It returns nullptr when the panel has no such
// control, which the tests below also use to show that a control is absent.
template<typename T>
T* child(QWidget& panel, const char* name)
{
    return panel.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

TEST(DrillingPanel, PanelsOnOneModelStayInStep)
{
    Model model;
    ui::DrillingPanel map(&model, 0);
    ui::DrillingPanel grid(&model, 1);
    ui::DrillingPanel section(&model, 3);
    // A second panel for view 0 separates "same view" from "same model": it must follow `map` even
    // in the setting that `grid` does not share.
    ui::DrillingPanel otherMap(&model, 0);

    // Only "Show drilling" belongs to one view.
    child<QCheckBox>(map, "DrillingVisible")->setChecked(true);
    EXPECT_TRUE(model.configuration().showMap);
    EXPECT_TRUE(child<QCheckBox>(otherMap, "DrillingVisible")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(grid, "DrillingVisible")->isChecked());
    // Written from the other panel this time, so the link is shown to work in both directions.
    child<QCheckBox>(otherMap, "DrillingVisible")->setChecked(false);
    EXPECT_FALSE(child<QCheckBox>(map, "DrillingVisible")->isChecked());

    // The plan views share labels, traces, azimuth, marker size and colour.
    child<QDoubleSpinBox>(map, "DrillingLabelAngle")->setValue(45.0);
    child<QCheckBox>(map, "DrillingPlanTraces")->setChecked(true);
    child<QDoubleSpinBox>(map, "DrillingMarkerSize")->setValue(11.0);
    EXPECT_EQ(child<QDoubleSpinBox>(grid, "DrillingLabelAngle")->value(), 45.0);
    EXPECT_TRUE(child<QCheckBox>(grid, "DrillingPlanTraces")->isChecked());
    EXPECT_EQ(child<QDoubleSpinBox>(grid, "DrillingMarkerSize")->value(), 11.0);
    // Marker size reaches the section panel too, unlike the label angle checked next.
    EXPECT_EQ(child<QDoubleSpinBox>(section, "DrillingMarkerSize")->value(), 11.0);

    // The section's label angle is its own.
    EXPECT_EQ(child<QDoubleSpinBox>(section, "DrillingLabelAngle")->value(), 0.0);
    child<QDoubleSpinBox>(section, "DrillingLabelAngle")->setValue(30.0);
    EXPECT_EQ(model.configuration().sectionLabelAngle, 30.0);
    // The plan azimuth still holds the 45 set through `map`, so writing 30 in the section panel
    // touched only the section's field.
    EXPECT_EQ(model.configuration().planLabelAzimuth, 45.0);

    // Section controls write their fields; the plan panels have none of them.
    child<QComboBox>(section, "DrillingSearchMode")->setCurrentIndex(1);
    child<QDoubleSpinBox>(section, "DrillingForeground")->setValue(40.0);
    EXPECT_EQ(model.configuration().searchMode, core::drilling::SectionSearchMode::CollarInWindow);
    EXPECT_EQ(model.configuration().foreground, 40.0);
    EXPECT_EQ(child<QComboBox>(map, "DrillingSearchMode"), nullptr);
    EXPECT_EQ(child<QCheckBox>(section, "DrillingPlanTraces"), nullptr);

    // Depth ticks off: the spacing field follows once the model has changed.
    child<QCheckBox>(section, "DrillingDepths")->setChecked(false);
    EXPECT_FALSE(model.configuration().showDepths);
    EXPECT_FALSE(child<QDoubleSpinBox>(section, "DrillingDepthTickSpacing")->isEnabled());

    // The colour button shows the model's colour.
    core::drilling::Configuration c = model.configuration();
    c.colour = QColor(0x12, 0x34, 0x56);
    // Set on the model directly, with no panel involved, so the button can only have learned the
    // colour from the model's signal.
    model.setConfiguration(c);
    EXPECT_EQ(child<QPushButton>(grid, "DrillingColour")->styleSheet(), QStringLiteral("background-color: #123456"));

    section.setExpanded(true);
    section.resize(section.sizeHint());
    testsupport::saveScreenshot(&section, "drilling-panel-section");
    map.resize(map.sizeHint());
    testsupport::saveScreenshot(&map, "drilling-panel-plan-map");
}

TEST(DrillingPanel, RefreshWritesNothingBack)
{
    Model model;
    ui::DrillingPanel section(&model, 3);
    ui::DrillingPanel map(&model, 0);
    // The spy is created after both panels, so anything their construction may emit is not
    // counted.
    QSignalSpy changes(&model, &Model::changed);
    core::drilling::Configuration c = model.configuration();
    c.showSection = true;
    c.foreground = 75.0;
    c.planLabelAzimuth = 200.0;
    model.setConfiguration(c);
    // Triggers another refresh with no change of configuration. If filling the controls wrote
    // their values back, the count below would exceed 1.
    emit model.projectChanged();
    EXPECT_EQ(changes.count(), 1);  // only the call above
    EXPECT_EQ(child<QDoubleSpinBox>(section, "DrillingForeground")->value(), 75.0);
    EXPECT_EQ(child<QDoubleSpinBox>(map, "DrillingLabelAngle")->value(), 200.0);
}

TEST(DrillingPanel, WithoutAModelItIsDisabledAndWritesNothing)
{
    ui::DrillingPanel none(nullptr, 3);
    EXPECT_FALSE(none.isEnabled());
    child<QCheckBox>(none, "DrillingVisible")->setChecked(true);  // no model to write to, no crash

    // Held by a raw pointer because the test has to delete the model while `panel` is still alive.
    auto* model = new Model;
    ui::DrillingPanel panel(model, 0);
    QSignalSpy setup(&panel, &ui::DrillingPanel::setupRequested);
    child<QPushButton>(panel, "DrillingSetup")->click();
    EXPECT_EQ(setup.count(), 1);
    EXPECT_TRUE(panel.isEnabled());
    delete model;
    EXPECT_FALSE(panel.isEnabled());
    // The box can still be changed from code while the panel is disabled, so its handler runs and
    // has to cope with the model being gone.
    child<QCheckBox>(panel, "DrillingVisible")->setChecked(true);
}
