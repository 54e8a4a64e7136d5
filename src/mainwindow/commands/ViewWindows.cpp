/*
 * Builds the plan map, grid, profile and line plot views out of centred captions and a tool panel,
 * and forwards panel state to the auto-hide container. The free functions accept a null container,
 * so callers need not check whether a view has one. Side panels are created apart from their view
 * and handed over through the take functions.
 */
#include "mainwindow/commands/ViewWindows.h"

#include "settings/AppSettings.h"
#include "ui/dock/AutoHidePanels.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// Disabled so that the text appears greyed; a null parent leaves the label for the caller to
// place.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    return label;
}

}  // namespace

QByteArray saveToolPanels(const ui::AutoHidePanels* panels)
{
    return panels ? panels->saveState() : QByteArray();
}

// Reports false both for a missing container and for a state it does not accept.
bool restoreToolPanels(ui::AutoHidePanels* panels, const QByteArray& state)
{
    return panels && panels->restoreState(state);
}

void restoreDefaultToolPanels(ui::AutoHidePanels* panels)
{
    if (panels)
        panels->restorePendingState();
}

void setToolPanelsAutoHide(ui::AutoHidePanels* panels, bool enabled)
{
    if (panels)
        panels->setAutoHideEnabled(enabled);
}

void ToolPanelView::buildStandIn(const QString& captionText, const QString& toolTitle, const QString& toolObjectName,
                                 const QString& iconPath)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The caption becomes the central content, with the tools arranged around it as panels.
    m_panels = new ui::AutoHidePanels(caption(captionText, nullptr), this);
    auto* tool = new QWidget;
    auto* toolLayout = new QVBoxLayout(tool);
    toolLayout->addWidget(caption(tr("No tools until data is shown."), tool));
    toolLayout->addStretch(1);
    m_panels->addPanel(tool, toolTitle, toolObjectName, iconPath, 0);
    layout->addWidget(m_panels);
}

PlanMapView::PlanMapView(QWidget* parent) : ToolPanelView(parent)
{
    setWindowTitle(tr("Plan Map"));
    buildStandIn(tr("Plan Map"), tr("Map tools"), QStringLiteral("PlanMapTools"), QStringLiteral(":/app/icons/map-coloured.svg"));
}

GridView::GridView(QWidget* parent) : ToolPanelView(parent)
{
    setWindowTitle(tr("Grid"));
    buildStandIn(tr("Grid"), tr("Grid tools"), QStringLiteral("GridTools"), QStringLiteral(":/app/icons/grid-3x3-coloured.svg"));
}

void GridView::saveAutoHideState()
{
    // Kept in the project scope, so each project remembers its own grid tool layout.
    settings::AppSettings::instance().io().setValue(settings::Scope::Project, QStringLiteral("tilvane/autoHideState"),
                                                   saveToolState());
}

ProfileView::ProfileView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption(tr("Profile"), this));
    // Both panels are made without a parent and stay out of this view's layout, as they are meant
    // to be placed elsewhere.
    m_leftPanel = caption(tr("Profile controls"), nullptr);
    m_decayPanel = caption(tr("Decay plot"), nullptr);
}

ui::WorkspaceCursorView ProfileView::cursorView() { return {}; }

QWidget* ProfileView::takeLeftPanel()
{
    // Hands the panel over once: the member is cleared in the same step, so a second call returns
    // null and the caller is left to own the widget.
    return std::exchange(m_leftPanel, nullptr);
}

QWidget* ProfileView::takeDecayPlotPanel()
{
    return std::exchange(m_decayPanel, nullptr);
}

LinePlotView::LinePlotView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption(tr("Line plot"), this));
    m_leftPanel = caption(tr("Line plot controls"), nullptr);
}

ui::WorkspaceCursorView LinePlotView::cursorView() { return {}; }

QWidget* LinePlotView::takeLeftPanel()
{
    // Follows the same rule as the profile's panels: one taker, then null.
    return std::exchange(m_leftPanel, nullptr);
}

}  // namespace mainwindow
