/*
 * Shows the project's lines on a map in a modal dialog and returns the origin, azimuth and local
 * coordinates the user settles on. A mouse click passes through an event filter to the dialog,
 * which snaps it to a grid, writes it to the coordinate boxes and redraws the direction arrow.
 * Typing in the boxes takes the other route and sets the origin directly. Both routes end in the
 * same stored origin, and the unsnapped click is kept beside it so that a new grid spacing can be
 * applied later.
 */
#include "mainwindow/commands/OriginMapPicker.h"

#include "core/ProjectDataset.h"
#include "heatmap/DigitisedOverlay.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "mainwindow/archive_export/widgets/ProjectArchiveExportDialog.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

// Alpha 230 of 255 lets the map show faintly through the arrow.
const QColor kOriginArrowColour(217, 95, 2, 230);

// The range has to be widened because a QDoubleSpinBox stops at 99.99 by default, which would
// clamp map coordinates. Values are rounded to three decimals.
QDoubleSpinBox* originCoordinateSpin(QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(-1e9, 1e9);
    spin->setDecimals(3);
    spin->setAccelerated(true);
    return spin;
}

}  // namespace

// Works in data units from a unit vector u along the shaft and its normal n. From (0, 0) to (0,
// 100) with headLength 18, the head's base lies at (0, 82) and the wings end at (-8.1, 82) and
// (8.1, 82).
heatmap::OverlayPolyline buildDirectionArrow(const QPointF& start, const QPointF& tip, const QColor& colour,
                                             double headLength)
{
    heatmap::OverlayPolyline arrow;
    arrow.colour = colour;
    const double d = std::hypot(tip.x() - start.x(), tip.y() - start.y());
    // A shaft this short has no usable direction and the division below would blow up, so the
    // polyline goes back with its colour but no points.
    if (!std::isfinite(d) || !(d > 1e-6))
        return arrow;
    const QPointF u = (tip - start) / d;
    const QPointF n(-u.y(), u.x());
    // The head takes at most 45% of the shaft but is never shorter than 10 units, and the lower
    // limit wins: a shaft of 15 still gets a head of 10.
    const double l = std::max(10.0, std::min(headLength, 0.45 * d));
    const QPointF base = tip - u * l;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN point breaks the polyline, so no stroke joins the tip to the first wing.
    arrow.points = {start, tip, QPointF(nan, nan), base + n * 0.45 * l, tip, base - n * 0.45 * l};
    return arrow;
}

MapClickFilter::MapClickFilter(heatmap::PlanMapRasterWidget* map, std::function<void(const QPointF&)> onClick,
                               QObject* parent)
    : QObject(parent), m_map(map), m_onClick(std::move(onClick))
{
}

// Acts on the release of the left button and then passes the event on through the base class, so
// the map still handles it.
bool MapClickFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_map && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier) {
            const QPointF point = m_map->mapToData(mouse->position().toPoint());
            // A position without finite data coordinates is dropped, as is a click when no
            // callback was given.
            if (std::isfinite(point.x()) && std::isfinite(point.y()) && m_onClick)
                m_onClick(point);
        }
    }
    return QObject::eventFilter(watched, event);
}

OriginMapDialog::OriginMapDialog(LineMapPreview preview, const QPointF& initialOrigin, double azimuthDegrees,
                                 double localEast, double localNorth, QWidget* parent)
    : QDialog(parent), m_preview(std::move(preview))
{
    setObjectName(QStringLiteral("PickOriginOnMapDialog"));
    setWindowTitle(tr("Pick Origin on Map"));
    resize(980, 680);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);

    auto* container = new QWidget(this);
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    layout->addWidget(container, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    m_map = new heatmap::PlanMapRasterWidget(container);
    setupLineMapView(m_map, QStringLiteral("ReassignOriginMapView"), m_preview, this);
    m_map->setDigitizeEditEnabled(false);
    row->addWidget(m_map, 1);

    auto* side = new QWidget(container);
    side->setMinimumWidth(280);
    side->setMaximumWidth(360);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(8);
    auto* panel = new ui::CollapsiblePanel(tr("Selection"), side);
    panel->setExpanded(true);
    sideLayout->addWidget(panel);
    sideLayout->addStretch(1);
    row->addWidget(side);

    QVBoxLayout* content = panel->contentLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    auto* intro = new QLabel(tr("Left-click the map to pick origin. Clicked points snap to the nearest XY grid "
                                "junction using the spacing below."),
                             panel);
    intro->setWordWrap(true);
    content->addWidget(intro);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    m_snap = new QDoubleSpinBox(panel);
    m_snap->setObjectName(QStringLiteral("originSnapTolerance"));
    // The minimum of 1 keeps the spacing from being zero when setPickedOrigin divides by it.
    m_snap->setRange(1, 100000);
    m_snap->setDecimals(0);
    m_snap->setSingleStep(100);
    m_snap->setSuffix(tr(" m"));
    m_snap->setValue(1000);
    m_east = originCoordinateSpin(panel);
    m_east->setObjectName(QStringLiteral("originEast"));
    m_north = originCoordinateSpin(panel);
    m_north->setObjectName(QStringLiteral("originNorth"));
    m_azimuth = new QDoubleSpinBox(panel);
    m_azimuth->setObjectName(QStringLiteral("originAzimuth"));
    m_azimuth->setRange(0, 360);
    m_azimuth->setDecimals(1);
    m_azimuth->setSingleStep(1);
    // Stepping past 360 continues at 0, so the arrow can be turned through north.
    m_azimuth->setWrapping(true);
    m_azimuth->setSuffix(tr(" deg"));
    // Brings the angle into the range of the box: -90 becomes 270, and 360 becomes 0.
    m_azimuth->setValue(std::fmod(azimuthDegrees + 360.0, 360.0));
    m_localEast = originCoordinateSpin(panel);
    m_localEast->setObjectName(QStringLiteral("originLocalEast"));
    m_localEast->setToolTip(tr("Local coordinate of the origin along the station increase azimuth."));
    // A local coordinate that is not finite starts as 0.
    m_localEast->setValue(std::isfinite(localEast) ? localEast : 0.0);
    m_localNorth = originCoordinateSpin(panel);
    m_localNorth->setObjectName(QStringLiteral("originLocalNorth"));
    m_localNorth->setToolTip(tr("Local coordinate of the origin perpendicular to the station increase azimuth."));
    m_localNorth->setValue(std::isfinite(localNorth) ? localNorth : 0.0);
    form->addRow(tr("Snap tolerance"), m_snap);
    form->addRow(tr("Origin east"), m_east);
    form->addRow(tr("Origin north"), m_north);
    form->addRow(tr("Station increase azimuth"), m_azimuth);
    form->addRow(tr("Local east"), m_localEast);
    form->addRow(tr("Local north"), m_localNorth);
    content->addLayout(form);
    for (const QString& text : {tr("Orange arrow: station increase direction."), tr("Stations increase along this azimuth.")}) {
        auto* label = new QLabel(text, panel);
        label->setWordWrap(true);
        content->addWidget(label);
    }

    // The filter is a child of the dialog and is destroyed with it, so the captured pointer does
    // not outlive its target.
    m_map->installEventFilter(
        new MapClickFilter(m_map, [this](const QPointF& point) { setPickedOrigin(point, true); }, this));
    // Snaps the raw click again, not the snapped origin. A click at 1490 gives 1000 with a spacing
    // of 1000, and 1500 once the spacing is 500; starting from the snapped 1000 it would stay at
    // 1000.
    connect(m_snap, &QDoubleSpinBox::valueChanged, this, [this] {
        if (m_rawPickValid)
            setPickedOrigin(m_rawPick, true);
        else if (m_originValid)
            updateDirectionArrow(m_origin, m_azimuth->value());
    });
    for (QDoubleSpinBox* spin : {m_east, m_north})
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] {
            // Typed coordinates replace the click, so a later change of the spacing must not snap
            // them away.
            m_rawPickValid = false;
            m_origin = QPointF(m_east->value(), m_north->value());
            m_originValid = true;
            updateDirectionArrow(m_origin, m_azimuth->value());
        });
    connect(m_azimuth, &QDoubleSpinBox::valueChanged, this, [this] {
        if (m_originValid)
            updateDirectionArrow(m_origin, m_azimuth->value());
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &OriginMapDialog::acceptOrigin);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    QPointF start = initialOrigin;
    // Falls back to the first point of the preview, which is why the preview may not be empty.
    if (!std::isfinite(start.x()) || !std::isfinite(start.y()))
        start = m_preview.points.constFirst();
    m_map->setLinePaths(m_preview.tracks);
    m_map->resetView();
    // The starting origin is shown exactly as given. It still counts as a raw pick, so changing
    // the snap tolerance snaps it to the grid.
    setPickedOrigin(start, false);
}

void OriginMapDialog::acceptOrigin()
{
    // OK closes the dialog when an origin is set; otherwise the warning appears and the dialog
    // stays open.
    if (m_originValid) {
        accept();
        return;
    }
    QMessageBox::warning(this, tr("Pick Origin on Map"), tr("Click the map to select an origin point."));
}

void OriginMapDialog::setPickedOrigin(const QPointF& point, bool snap)
{
    // A point that is not finite is ignored and the previous origin stays in force.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    m_rawPick = point;
    m_rawPickValid = true;
    QPointF q = point;
    // With a spacing of 1000, a click at (431560, 6178420) becomes (432000, 6178000).
    const double s = m_snap->value();
    // std::round takes halves away from zero.
    if (snap && std::isfinite(s) && s > 0)
        q = QPointF(std::round(point.x() / s) * s, std::round(point.y() / s) * s);
    // The origin is stored at full precision, while the boxes show three decimals.
    m_origin = q;
    m_originValid = true;
    {
        // Without the blockers, setting the east box would run the handler for typed values: it
        // would discard the raw pick and pair the new east with the old north.
        const QSignalBlocker blockEast(m_east);
        const QSignalBlocker blockNorth(m_north);
        m_east->setValue(q.x());
        m_north->setValue(q.y());
    }
    updateDirectionArrow(q, m_azimuth->value());
}

void OriginMapDialog::updateDirectionArrow(const QPointF& origin, double azimuthDegrees)
{
    m_map->setLinePaths(m_preview.tracks);
    // Azimuths run clockwise from north, so sine gives the east part and cosine the north part: 90
    // degrees points due east.
    const double r = std::fmod(azimuthDegrees + 360.0, 360.0) * 0.017453292519943295;
    // The arrow is 14% of the extent's diagonal and at least 75 units long. An extent of 3000 by
    // 4000 has a diagonal of 5000 and gives 700, with a head of up to 126.
    const double length = std::max(0.14 * std::hypot(m_preview.extent.width(), m_preview.extent.height()), 75.0);
    const QPointF tip(origin.x() + std::sin(r) * length, origin.y() + std::cos(r) * length);
    m_map->setOverlayPolylines({buildDirectionArrow(origin, tip, kOriginArrowColour, 0.18 * length)});
}

std::optional<OriginMapSelection> OriginMapDialog::selection() const
{
    if (!m_originValid)
        return std::nullopt;
    // The box can stand at exactly 360, which is returned as 0 to keep the azimuth below 360.
    return OriginMapSelection{m_origin.x(), m_origin.y(), std::fmod(m_azimuth->value() + 360.0, 360.0),
                              m_localEast->value(), m_localNorth->value()};
}

std::optional<OriginMapSelection> pickCustomOriginOnMap(QWidget* parent, const core::ProjectDataset& dataset,
                                                        const QList<int>& lineIndices, const QPointF& initialOrigin,
                                                        double azimuthDegrees, double localEast, double localNorth)
{
    LineMapPreview preview = buildLineMapPreview(dataset, lineIndices);
    // Stops before the dialog is built, because its constructor may need the first preview point.
    if (preview.points.isEmpty() || preview.cells.isEmpty() || !preview.extent.isValid()) {
        // A free function has no tr(), so the dialog's translation context is named explicitly.
        QMessageBox::information(parent, QCoreApplication::translate("mainwindow::OriginMapDialog", "Pick Origin on Map"),
                                 QCoreApplication::translate("mainwindow::OriginMapDialog",
                                                             "No finite East/North points are available for map picking."));
        return std::nullopt;
    }
    OriginMapDialog dialog(std::move(preview), initialOrigin, azimuthDegrees, localEast, localNorth, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selection();
}

}  // namespace mainwindow
