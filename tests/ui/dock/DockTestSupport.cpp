/*
 * Provides the content that dock tests place in their workspaces: a plan view that paints survey
 * lines, three forms with sample controls, and a wait that polls a condition. One survey dataset
 * is built on first use and read by both the plan view and the layers form, so the listed lines
 * are the ones drawn. The controls are not connected to the view. The forms are returned without a
 * parent, so the caller must give them an owner.
 */
#include "DockTestSupport.h"

#include "common/SurveyProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace docktest {
namespace {

// Both statics are set up on the first call and reused afterwards. The folder is declared first
// and so destroyed last, which keeps it on disk as long as the data exists.
const testsupport::SurveyDataset& survey()
{
    static QTemporaryDir folder;
    static const testsupport::SurveyDataset data = [] {
        testsupport::SurveyProjectOptions options;
        options.lines = 8;
        options.stations = 120;
        options.gates = 20;
        return testsupport::makeSurveyDataset(folder.path(), options);
    }();
    return data;
}

QString lineLabel(const core::Line& line)
{
    return line.name.isEmpty() ? line.id : line.name;
}

class PlanView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Works in two passes over the stations: the first finds the extent of the survey, the second
    // draws with the scale derived from it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(28, 31, 36));
        const auto& lines = survey().dataset.lines;
        // The limits start inverted, so the first finite station sets both ends. If there is none,
        // the maximum stays below the minimum and the check after the loops catches it.
        double minE = std::numeric_limits<double>::max(), maxE = -minE;
        double minN = minE, maxN = -minE, minRl = minE, maxRl = -minE;
        for (const core::Line& line : lines) {
            for (const core::Station& s : line.stations) {
                if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
                    continue;
                minE = std::min(minE, s.easting), maxE = std::max(maxE, s.easting);
                minN = std::min(minN, s.northing), maxN = std::max(maxN, s.northing);
                // A station without a finite rl still counts towards the extent; it is only left
                // out of the colour range.
                if (std::isfinite(s.rl))
                    minRl = std::min(minRl, s.rl), maxRl = std::max(maxRl, s.rl);
            }
        }
        // An extent of zero in either direction would lead to a division by zero in the scale, so
        // the dataset's error text is drawn instead.
        if (lines.isEmpty() || maxE <= minE || maxN <= minN) {
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, survey().error);
            return;
        }
        const QRectF area = QRectF(rect()).adjusted(70, 40, -70, -40);
        // The smaller factor keeps the proportions and fits both directions. A 1000 by 700 widget
        // leaves an area of 860 by 620; a survey of 1720 by 620 gives 0.5 and 1.0, so 0.5 is used.
        const double scale = std::min(area.width() / (maxE - minE), area.height() / (maxN - minN));
        // Places the middle of the survey at the middle of the area. Northing grows upwards while
        // widget y grows downwards, hence the plus here and the minus in toView().
        const QPointF origin(area.center().x() - (maxE + minE) / 2 * scale,
                             area.center().y() + (maxN + minN) / 2 * scale);
        const auto toView = [&](double e, double n) { return QPointF(origin.x() + e * scale, origin.y() - n * scale); };
        p.setPen(QPen(QColor(70, 76, 86), 1, Qt::DotLine));
        // Five grid lines each way, at the edges and at every quarter of the extent.
        for (int i = 0; i <= 4; ++i) {
            const double e = minE + (maxE - minE) * i / 4, n = minN + (maxN - minN) * i / 4;
            p.drawLine(toView(e, minN), toView(e, maxN));
            p.drawLine(toView(minE, n), toView(maxE, n));
        }
        for (const core::Line& line : lines) {
            QPointF last;
            bool first = true;
            for (const core::Station& s : line.stations) {
                // A skipped station leaves the last point untouched, so the next valid one is
                // joined straight across the gap.
                if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
                    continue;
                const QPointF at = toView(s.easting, s.northing);
                // Without a usable rl, or when all are equal, the middle value 0.5 is taken, which
                // also avoids dividing by zero.
                const double t = maxRl > minRl && std::isfinite(s.rl) ? (s.rl - minRl) / (maxRl - minRl) : 0.5;
                // The hue runs from 0.66 (blue) at the lowest rl through 0.33 (green) in the
                // middle to 0 (red) at the highest.
                const QColor colour = QColor::fromHsvF(0.66 * (1.0 - t), 0.85, 0.95);
                if (!first) {
                    p.setPen(QPen(colour, 2.5));
                    p.drawLine(last, at);
                }
                last = at;
                first = false;
            }
            if (!line.stations.isEmpty()) {
                p.setPen(QColor(230, 234, 240));
                const core::Station& s = line.stations.front();
                p.drawText(toView(s.easting, s.northing) + QPointF(-18, -8), lineLabel(line));
            }
        }
        p.setPen(QColor(200, 205, 212));
        p.drawText(QRectF(area.left(), area.bottom() + 8, area.width(), 20), Qt::AlignCenter,
                   QStringLiteral("Easting %1 – %2 m").arg(minE, 0, 'f', 0).arg(maxE, 0, 'f', 0));
    }
};

}  // namespace

QWidget* makeSurveyPlanView(QWidget* parent)
{
    auto* view = new PlanView(parent);
    view->setMinimumSize(200, 150);
    return view;
}

QWidget* makeLayersForm()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    auto* tree = new QTreeWidget(form);
    tree->setHeaderLabels({QStringLiteral("Layer"), QStringLiteral("Stations")});
    // The last column stretches by default; turning that off leaves the spare width to the name
    // column.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto* flight = new QTreeWidgetItem(tree, {QStringLiteral("Flight lines")});
    flight->setCheckState(0, Qt::Checked);
    for (const core::Line& line : survey().dataset.lines) {
        auto* item = new QTreeWidgetItem(flight, {lineLabel(line), QString::number(line.stations.size())});
        item->setCheckState(0, Qt::Checked);
    }
    auto* overlays = new QTreeWidgetItem(tree, {QStringLiteral("Overlays")});
    overlays->setCheckState(0, Qt::Unchecked);
    // The parent item given to the constructor owns the new item, so the pointer need not be kept.
    new QTreeWidgetItem(overlays, {QStringLiteral("tenement_boundaries.shp")});
    // Has to come after the items are added, because it expands only those already in the tree.
    tree->expandAll();
    layout->addWidget(new QLabel(QStringLiteral("Layers"), form));
    layout->addWidget(tree, 1);
    auto* add = new QPushButton(QStringLiteral("Add overlay..."), form);
    layout->addWidget(add);
    return form;
}

QWidget* makeColourForm()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    auto* group = new QGroupBox(QStringLiteral("Colour mapping"), form);
    auto* rows = new QFormLayout(group);
    auto* channel = new QComboBox(group);
    channel->addItems({QStringLiteral("Conductivity (mS/m)"), QStringLiteral("Tau (µs)"),
                       QStringLiteral("DOI (m)")});
    auto* palette = new QComboBox(group);
    palette->addItems({QStringLiteral("Rainbow"), QStringLiteral("Linear grey"), QStringLiteral("Diverging")});
    auto* minimum = new QDoubleSpinBox(group);
    // Range and decimals must be set before the value. With the defaults, 850 would be cut to
    // 99.99 and 0.125 rounded to two decimals.
    minimum->setRange(-1e6, 1e6);
    minimum->setDecimals(3);
    minimum->setValue(0.125);
    auto* maximum = new QDoubleSpinBox(group);
    maximum->setRange(-1e6, 1e6);
    maximum->setDecimals(3);
    maximum->setValue(850.0);
    rows->addRow(QStringLiteral("Channel"), channel);
    rows->addRow(QStringLiteral("Palette"), palette);
    rows->addRow(QStringLiteral("Minimum"), minimum);
    rows->addRow(QStringLiteral("Maximum"), maximum);
    rows->addRow(new QCheckBox(QStringLiteral("Logarithmic scale"), group));
    layout->addWidget(group);
    layout->addStretch();
    return form;
}

QWidget* makeDisplayForm()
{
    auto* form = new QWidget;
    auto* layout = new QFormLayout(form);
    auto* size = new QSpinBox(form);
    size->setRange(1, 20);
    size->setValue(4);
    auto* opacity = new QSlider(Qt::Horizontal, form);
    opacity->setRange(0, 100);
    opacity->setValue(80);
    auto* sun = new QSpinBox(form);
    // The default maximum is 99, so setting 315 before the range would store 99. The range stops
    // at 359 because 360 is the same direction as 0.
    sun->setRange(0, 359);
    sun->setSuffix(QStringLiteral("°"));
    sun->setValue(315);
    layout->addRow(QStringLiteral("Marker size"), size);
    layout->addRow(QStringLiteral("Opacity"), opacity);
    layout->addRow(QStringLiteral("Sun azimuth"), sun);
    layout->addRow(new QCheckBox(QStringLiteral("Show line labels"), form));
    return form;
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    // Waiting in steps of 10 ms keeps events running, so the condition can become true. Only the
    // nominal waits are counted: with ms = 25 it checks at 0, 10 and 20.
    for (int waited = 0; waited < ms; waited += 10) {
        if (condition())
            return true;
        QTest::qWait(10);
    }
    // One last check after the final wait. With ms at 0 or below the loop is skipped and this is
    // the only check.
    return condition();
}

}  // namespace docktest
