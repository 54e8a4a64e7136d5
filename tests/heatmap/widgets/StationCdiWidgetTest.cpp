/*
 * Drives the station panel the way a user would and judges it by what comes out: rendered pixels,
 * hover signals and table texts. A test sets a size, a colour mapping and layers, renders the
 * widget, and then reads plotRect or isPlotValid to work out which pixel or mouse position to
 * probe. Messages shown in place of a plot are compared as whole images with a reference painted
 * here. The last two tests cover the diagnostics table filled from series and layer depths, and
 * the helpers that add a labelled combo box and a tool button to a row.
 */
#include "core/StationSeries.h"
#include "heatmap/widgets/ControlRows.h"
#include "heatmap/widgets/StationCdiWidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"
#include "common/WidgetRender.h"

using ui::DepthLayer;
using ui::StationCdiWidget;

namespace {

using core::kNaN;

using testsupport::renderOf;
using testsupport::resizeTo;

// What the panel shows when it has only a centred text to say.
QImage centredText(QWidget& w, const QString& text)
{
    // Callers compare this image for equality with a render of the widget, so size, pixel format,
    // font, render hint and palette colours all have to agree with the panel's own painting.
    // Changing the panel's message style means changing it here too.
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(w.font());
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(image.rect(), w.palette().color(QPalette::Window));
    p.setPen(w.palette().color(QPalette::Text));
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// sendEvent delivers the move before it returns, so a signal spy can be read straight afterwards.
// No button is held, which makes this a plain hover and not a drag.
void moveTo(QWidget& w, QPointF pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

// Three layers that join without gaps from 0 to 60, with values that rise and fall so that no two
// bars have the same length.
const QList<DepthLayer> kThree = {{0.0, 10.0, 0.5}, {10.0, 30.0, 0.25}, {30.0, 60.0, 0.75}};

}  // namespace

TEST(StationCdiWidget, TooSmallOrEmptyShowsAMessage)
{
    StationCdiWidget w;
    struct Case {
        int width;
        int height;
        bool plot;
    };
    w.setLayers(kThree, 100.0);
    // The sizes sit one pixel either side of the limit. With the plot margins noted further down
    // (60 left, 24 right, 16 top, 36 bottom), a width of 85 leaves 1 pixel of plot and 86 leaves
    // 2; heights 53 and 54 do the same vertically.
    for (const Case c : {Case{85, 200, false}, Case{86, 200, true}, Case{200, 53, false}, Case{200, 54, true}}) {
        w.resize(c.width, c.height);
        const QImage image = renderOf(w);
        EXPECT_EQ(w.isPlotValid(), c.plot) << c.width << "x" << c.height;
        if (!c.plot) {
            EXPECT_EQ(image, centredText(w, QStringLiteral("Not enough space"))) << c.width << "x" << c.height;
        }
    }

    w.resize(200, 200);
    // The text given to clear replaces the plot even though the panel is now large enough. An
    // empty text, or an empty layer list set later, falls back to the standard "No CDI data".
    w.clear(QStringLiteral("No CDI layers"));
    EXPECT_EQ(renderOf(w), centredText(w, QStringLiteral("No CDI layers")));
    EXPECT_FALSE(w.isPlotValid());
    w.clear(QString());
    EXPECT_EQ(renderOf(w), centredText(w, QStringLiteral("No CDI data")));
    w.setLayers({}, 10.0);
    EXPECT_FALSE(w.hasData());
    EXPECT_EQ(renderOf(w), centredText(w, QStringLiteral("No CDI data")));
}

TEST(StationCdiWidget, BoundaryOrderDoesNotMatter)
{
    StationCdiWidget down, up;
    // Size and mapping are the same for both widgets, so a differing pixel can come only from the
    // order of the boundaries.
    for (StationCdiWidget* w : {&down, &up}) {
        w->resize(240, 300);
        w->setColourMapping({qRgb(0, 0, 255), qRgb(255, 0, 0)}, 0.0, 1.0, false, QStringLiteral("log10 S/m"));
    }
    down.setLayers(kThree, 100.0);
    QList<DepthLayer> bottomUp;
    // Top and bottom trade places while the value stays: {0, 10, 0.5} is passed as {10, 0, 0.5}.
    for (const DepthLayer& l : kThree)
        bottomUp.append({l.bottom, l.top, l.value});
    up.setLayers(bottomUp, 100.0);
    EXPECT_EQ(renderOf(down), renderOf(up));
}

TEST(StationCdiWidget, BarsFollowValuesBeyondTheRange)
{
    StationCdiWidget w;
    w.resize(300, 200);  // plot (60, 16) to (276, 164)
    const QRgb low = qRgb(0, 0, 255), high = qRgb(255, 0, 0);
    w.setColourMapping({low, qRgb(0, 255, 0), high}, 0.0, 1.0, true, QStringLiteral("Value"));
    // Depths 0..40: above the maximum, below the minimum, inside, and a NaN value that still
    // stretches the depth axis to 40.
    w.setLayers({{0, 10, 2.0}, {10, 20, -0.5}, {20, 30, 0.5}, {30, 40, kNaN}}, 250.0);
    const QImage image = renderOf(w);
    ASSERT_TRUE(w.isPlotValid());
    const QRectF plot = w.plotRect();
    // Turns a depth into an image row on the 0 to 40 axis. Depth 5 gives 16 + 148 * 5 / 40 = 34.5,
    // so row 34, which lies in the middle of the first layer and clear of its edges.
    const auto rowOf = [&](double depth) { return int(plot.top() + plot.height() * depth / 40.0); };
    // The value 2.0 is a full span past the maximum, so its bar runs on into the margin at x = 286
    // and keeps the last table colour. The next check is the mirror case: -0.5 reaches x = 40,
    // left of the plot, in the first colour.
    EXPECT_EQ(image.pixel(int(plot.right()) + 10, rowOf(5)), high);   // past the right edge
    EXPECT_EQ(image.pixel(int(plot.left()) - 20, rowOf(15)), low);    // left of the left edge
    // A value of 0.5 ends halfway along the plot, at 60 + 108 = 168. The probe at 110 is inside
    // the bar and shows the middle table entry; the one at 210 is beyond its end and shows the
    // background.
    EXPECT_EQ(image.pixel(int(plot.left()) + 50, rowOf(25)), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(int(plot.left()) + 150, rowOf(25)), w.palette().color(QPalette::Window).rgb());
    EXPECT_EQ(image.pixel(int(plot.left()) + 50, rowOf(35)), w.palette().color(QPalette::Window).rgb());
}

TEST(StationCdiWidget, ColoursInterpolateBetweenTableEntries)
{
    StationCdiWidget w;
    w.resize(300, 200);
    w.setColourMapping({qRgb(0, 0, 0), qRgb(200, 100, 0)}, 0.0, 1.0, false, QStringLiteral("Value"));
    w.setLayers({{0, 10, 0.5}}, kNaN);
    const QImage image = renderOf(w);
    const QRectF plot = w.plotRect();
    const QColor mid(image.pixel(int(plot.left()) + 20, int(plot.center().y())));
    // Half of (200, 100, 0) is (100, 50, 0); the tolerance of 1 leaves room for rounding in the
    // colour channels.
    EXPECT_NEAR(mid.red(), 100, 1);
    EXPECT_NEAR(mid.green(), 50, 1);

    // Without a table the bars are grey; one colour is used as it is.
    w.setColourMapping({}, 0.0, 1.0, false, QStringLiteral("Value"));
    // The mapping changes but the widget's size does not, so the plot rectangle read earlier still
    // locates the bar.
    EXPECT_EQ(renderOf(w).pixel(int(plot.left()) + 20, int(plot.center().y())), qRgb(80, 80, 80));
    w.setColourMapping({qRgb(10, 20, 30)}, 0.0, 1.0, false, QStringLiteral("Value"));
    EXPECT_EQ(renderOf(w).pixel(int(plot.left()) + 20, int(plot.center().y())), qRgb(10, 20, 30));
}

TEST(StationCdiWidget, HoverReportsDepthRlAndValue)
{
    StationCdiWidget w;
    w.resize(300, 200);
    w.setColourMapping({qRgb(0, 0, 255), qRgb(255, 0, 0)}, -3.0, -1.0, false, QStringLiteral("log10 S/m"));
    w.setLayers({{0, 10, -2.0}, {10, 40, kNaN}}, 250.0);
    renderOf(w);
    const QRectF plot = w.plotRect();
    QSignalSpy spy(&w, &StationCdiWidget::hoverInfoChanged);

    // A quarter of the way from -3 to -1 is -2.5, half of the 40 m axis is 20 m, and 250 - 20
    // gives RL 230. The value is the cursor's place on the value axis, not the layer's own: the
    // layer under the cursor holds NaN here.
    moveTo(w, QPointF(plot.left() + plot.width() * 0.25, plot.top() + plot.height() * 0.5));
    ASSERT_EQ(spy.count(), 1);
    QList<QVariant> args = spy.takeFirst();
    EXPECT_TRUE(args[0].toBool());
    EXPECT_NEAR(args[1].toDouble(), 20.0, 1e-9);
    EXPECT_NEAR(args[2].toDouble(), 230.0, 1e-9);
    EXPECT_NEAR(args[3].toDouble(), -2.5, 1e-9);

    // Leaving the plot ends the hover once.
    moveTo(w, QPointF(5, 5));
    // The second move is also outside the plot and must stay silent, which is why the count below
    // is 1 and not 2.
    moveTo(w, QPointF(6, 5));
    ASSERT_EQ(spy.count(), 1);
    args = spy.takeFirst();
    EXPECT_FALSE(args[0].toBool());
    EXPECT_TRUE(std::isnan(args[1].toDouble()) && std::isnan(args[2].toDouble()) && std::isnan(args[3].toDouble()));

    // No reference elevation: no RL, but depth and value.
    w.setLayers({{0, 10, -2.0}, {10, 40, kNaN}}, kNaN);
    moveTo(w, plot.topLeft() + QPointF(1, 1));
    // takeLast looks at the newest signal, so this does not depend on whether setLayers reported
    // something of its own.
    args = spy.takeLast();
    EXPECT_TRUE(args[0].toBool());
    EXPECT_TRUE(std::isfinite(args[1].toDouble()));
    EXPECT_TRUE(std::isnan(args[2].toDouble()));
    EXPECT_TRUE(std::isfinite(args[3].toDouble()));

    // Leaving the widget ends the hover just as moving into the margin does; without it the last
    // reading would stay on display.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &leave);
    EXPECT_FALSE(spy.takeLast()[0].toBool());

    // Equal ends give the axis -1 to 1.
    w.setColourMapping({}, 0.0, 0.0, false, QStringLiteral("Value"));
    renderOf(w);
    moveTo(w, QPointF(plot.left(), plot.top() + 5));
    EXPECT_NEAR(spy.takeLast()[3].toDouble(), -1.0, 1e-9);
    // Stops a hair short of the right edge, where the value differs from 1 by about 1e-11, well
    // within the tolerance.
    moveTo(w, QPointF(plot.right() - 1e-9, plot.top() + 5));
    EXPECT_NEAR(spy.takeLast()[3].toDouble(), 1.0, 1e-6);

    // Every clear reports the end, hovering or not.
    spy.clear();
    w.clear(QStringLiteral("Select a station"));
    w.clear(QStringLiteral("Select a station"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1)[0].toBool());
    EXPECT_TRUE(std::isnan(spy.at(1)[1].toDouble()));
    moveTo(w, plot.center());
    EXPECT_EQ(spy.count(), 2);  // no data, no hover
}

TEST(CdiDiagnosticsTable, FillsLayersAndSeries)
{
    ui::CdiDiagnosticsTable table;
    EXPECT_EQ(table.objectName(), QStringLiteral("CdiDiagnosticsTable"));
    EXPECT_TRUE(table.toolTip().startsWith(QStringLiteral("DOI sensitivity index by layer (not conductivity).")));
    EXPECT_TRUE(table.toolTip().endsWith(QStringLiteral("R²: linear-fit quality, not DOI confidence.")));
    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table.minimumHeight(), 180);

    core::StationSeries index, range, slope;
    index.name = QStringLiteral("DOI_index");
    index.samples = {{0, 0.5}, {1, 1234.56789012}, {2, 1.23456789012e-7}, {3, kNaN}, {4, 1.5}};
    range.name = QStringLiteral("DOI_range");
    range.samples = {{0, 0.1}};
    slope.name = QStringLiteral("DOI_slope");
    slope.samples = {{0, -2.0}, {1, 3.0}};
    // The depths cover three layers while the longest series has five samples, so the table gets
    // five rows and its last two have no depths to show. The third bottom, 1e6 / 3, tests
    // rounding.
    ui::fillCdiDiagnosticsTable(&table, {index, range, slope}, {{0, 12.5, 1}, {12.5, 30, 2}, {30, 1e6 / 3.0, 3}});
    EXPECT_FALSE(table.isHidden());
    // Five rows come from the longest series, and six columns from layer, top and bottom plus one
    // for each of the three series. Both are asserted because the item lookups below would
    // dereference null outside them.
    ASSERT_EQ(table.rowCount(), 5);
    ASSERT_EQ(table.columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < table.columnCount(); ++c)
        headers << table.horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"Layer", "Top depth (m)", "Bottom depth (m)", "DOI_index", "DOI_range",
                                    "DOI_slope"}));
    const auto text = [&](int r, int c) { return table.item(r, c)->text(); };
    EXPECT_EQ(text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(text(4, 0), QStringLiteral("5"));
    EXPECT_EQ(text(1, 1), QStringLiteral("12.5"));
    EXPECT_EQ(text(2, 2), QStringLiteral("333333.333"));
    EXPECT_EQ(text(3, 1), QStringLiteral("NaN"));
    EXPECT_EQ(text(4, 2), QStringLiteral("NaN"));
    // Numbers carry nine significant digits: 1234.56789012 loses its last three, and
    // 1.23456789012e-7 stays in exponent form. Shorter numbers get no padding, so 3.0 reads "3".
    EXPECT_EQ(text(1, 3), QStringLiteral("1234.56789"));
    EXPECT_EQ(text(2, 3), QStringLiteral("1.23456789e-07"));
    EXPECT_EQ(text(3, 3), QStringLiteral("NaN"));
    // This series has one sample, so later rows read "NaN" and not an empty cell.
    EXPECT_EQ(text(1, 4), QStringLiteral("NaN"));
    EXPECT_EQ(text(1, 5), QStringLiteral("3"));

    // Depths kept in single precision read as typed, not as their 9-digit double expansion.
    ui::fillCdiDiagnosticsTable(&table, {index}, {{0, double(3.29f), 1}, {double(3.29f), double(6.88f), 2}});
    EXPECT_EQ(text(0, 2), QStringLiteral("3.29"));
    EXPECT_EQ(text(1, 2), QStringLiteral("6.88"));

    // Depths alone do not make a table. The rows and columns of the previous fill must go as well,
    // or they would reappear when the table is next shown.
    ui::fillCdiDiagnosticsTable(&table, {}, {{0, 12.5, 1}});
    EXPECT_TRUE(table.isHidden());
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnCount(), 0);
}

TEST(ControlRows, BuildLabelledComboAndToolButton)
{
    QWidget rowWidget;
    auto* row = new QHBoxLayout(&rowWidget);
    int comboRuns = 0, buttonRuns = 0;
    QComboBox* combo = nullptr;
    QToolButton* button = nullptr;
    QObject window;
    ui::addLabelledComboBox(row, QStringLiteral("Channel"), &combo, &window, [&] { ++comboRuns; });
    ui::addToolButton(row, &button, QStringLiteral("Fit"), QStringLiteral("Fit the view"), &window,
                      [&] { ++buttonRuns; });
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(row->count(), 3);
    auto* label = qobject_cast<QLabel*>(row->itemAt(0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Channel"));
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(label->parentWidget(), &rowWidget);
    EXPECT_EQ(row->itemAt(1)->widget(), combo);
    EXPECT_EQ(combo->parentWidget(), &rowWidget);
    // The combo box starts disabled, so a caller has to enable it once there is something to
    // choose.
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    EXPECT_EQ(combo->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(combo->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button->text(), QStringLiteral("Fit"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Fit the view"));
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->parentWidget(), &rowWidget);

    combo->addItems({QStringLiteral("Z"), QStringLiteral("X")});
    // The first item added to an empty combo box moves its index from -1 to 0, which can already
    // run the callback; the reset makes the next count cover the selection alone.
    comboRuns = 0;
    combo->setCurrentIndex(1);
    EXPECT_EQ(comboRuns, 1);
    // click does nothing on a disabled button, so a count of 1 also shows that the button starts
    // enabled.
    button->click();
    EXPECT_EQ(buttonRuns, 1);
}
