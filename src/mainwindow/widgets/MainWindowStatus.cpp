// Status bar, window title, the project's coordinate reference and taskbar progress.
#include "mainwindow/widgets/MainWindow.h"

#include "app/BuildIdentity.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "mainwindow/ShellLayout.h"
#include "mainwindow/commands/CoordinateReferencePrompt.h"
#include "import/EpsgCode.h"
#include "mainwindow/widgets/StatusBarText.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgPickerDialog.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* iconButton(QWidget* parent, const char* name, const QString& tip, const QString& icon = {})
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (!icon.isEmpty())
        ui::applyThemedIcon(button, icon);
    return button;
}

QWidget* group(QWidget* parent, int spacing, const char* name = nullptr)
{
    auto* widget = new QWidget(parent);
    if (name)
        widget->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

}  // namespace

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    const QString toggleLeft = tr("Toggle left sidebar");
    const QString toggleRight = tr("Toggle right sidebar");

    QWidget* navigation = group(bar, 2);
    m_toggleLeftLeftEdge = iconButton(navigation, "MainWindowStatusToggleLeftPanelLeftEdge", toggleLeft);
    m_toggleRightLeftEdge = iconButton(navigation, "MainWindowStatusToggleRightPanelLeftEdge", toggleRight);
    m_zoomOutButton = iconButton(navigation, "MainWindowStatusZoomOut", tr("Zoom out"), QStringLiteral(":/app/icons/nav-zoom-out.svg"));
    m_zoomInButton = iconButton(navigation, "MainWindowStatusZoomIn", tr("Zoom in"), QStringLiteral(":/app/icons/nav-zoom-in.svg"));
    m_fitButton = iconButton(navigation, "MainWindowStatusFit", tr("Fit all visible sections (F2)"),
                             QStringLiteral(":/app/icons/nav-fit.svg"));
    for (QToolButton* button : {m_toggleLeftLeftEdge, m_toggleRightLeftEdge, m_zoomOutButton, m_zoomInButton, m_fitButton})
        navigation->layout()->addWidget(button);
    bar->addPermanentWidget(navigation, 0);

    auto* summary = new ui::StatusBarText<QLabel>(bar);
    summary->setObjectName(QStringLiteral("ArchiveSummaryStatusLabel"));
    summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_archiveSummaryLabel = summary;
    bar->addPermanentWidget(summary, 0);

    m_cursorReadoutGroup = group(bar, 8, "DigitisingCursorStatusWidget");
    for (const char* name : {"DigitisingCursorLineLabel", "DigitisingCursorStationLabel", "DigitisingCursorRlLabel",
                             "DigitisingCursorEastLabel", "DigitisingCursorNorthLabel", "DigitisingCursorDepthLabel",
                             "DigitisingCursorValueLabel", "DigitisingCursorAuxLabel", "ProfileHoverStatusLabel"}) {
        auto* label = new ui::StatusBarText<QLabel>(m_cursorReadoutGroup);
        label->setObjectName(QString::fromLatin1(name));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setMinimumWidth(0);
        m_cursorReadoutGroup->layout()->addWidget(label);
        m_cursorReadoutLabels.append(label);
    }
    m_cursorReadoutLabels.constLast()->hide();
    static_cast<QHBoxLayout*>(m_cursorReadoutGroup->layout())->addStretch(1);
    bar->addPermanentWidget(m_cursorReadoutGroup, 1);

    QWidget* crs = group(bar, 2, "CoordinateReferenceStatusWidget");
    m_crsIconButton = iconButton(crs, "CoordinateReferenceStatusIcon", QString());
    auto* crsText = new ui::StatusBarText<QToolButton>(crs);
    crsText->setObjectName(QStringLiteral("CoordinateReferenceStatusLabel"));
    crsText->setAutoRaise(true);
    crsText->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_crsTextButton = crsText;
    crs->layout()->addWidget(m_crsIconButton);
    crs->layout()->addWidget(m_crsTextButton);
    bar->addPermanentWidget(crs, 0);

    QWidget* sidebars = group(bar, 2);
    m_toggleLeftRightEdge = iconButton(sidebars, "MainWindowStatusToggleLeftPanelRightEdge", toggleLeft);
    m_toggleRightRightEdge = iconButton(sidebars, "MainWindowStatusToggleRightPanelRightEdge", toggleRight);
    sidebars->layout()->addWidget(m_toggleLeftRightEdge);
    sidebars->layout()->addWidget(m_toggleRightRightEdge);
    bar->addPermanentWidget(sidebars, 0);

    for (QToolButton* button : {m_toggleLeftLeftEdge, m_toggleLeftRightEdge}) {
        connect(button, &QToolButton::clicked, this, [this] {
            setSectionLeftPanelCollapsed(!m_leftPanelCollapsed);
            persistFixedShellState();
        });
    }
    for (QToolButton* button : {m_toggleRightLeftEdge, m_toggleRightRightEdge}) {
        connect(button, &QToolButton::clicked, this, [this] {
            setSectionRightPanelCollapsed(!m_rightPanelCollapsed);
            persistFixedShellState();
        });
    }
    connect(m_zoomOutButton, &QToolButton::clicked, this, [this] { m_neighbours.sections->zoomSections(1.25); });
    connect(m_zoomInButton, &QToolButton::clicked, this, [this] { m_neighbours.sections->zoomSections(0.75); });
    connect(m_fitButton, &QToolButton::clicked, this, [this] { m_neighbours.sections->fitVisibleSections(); });
    connect(m_crsIconButton, &QToolButton::clicked, this, &MainWindow::chooseProjectCoordinateReference);
    connect(m_crsTextButton, &QToolButton::clicked, this, &MainWindow::chooseProjectCoordinateReference);
}

void MainWindow::setDigitisingCursorStatus(const std::optional<QString>& text)
{
    if (!m_cursorReadoutGroup) {
        if (text)
            statusBar()->showMessage(*text);
        else
            statusBar()->clearMessage();
        return;
    }
    m_cursorReadoutGroup->setVisible(text.has_value());
}

void MainWindow::updateWindowTitle()
{
    QString label;
    if (const auto& manifest = m_dataModel ? m_dataModel->manifest() : std::nullopt)
        label = QString::fromStdString(manifest->projectLabel);
    setWindowTitle(mainwindow::windowTitleText(buildIdentity().version, label,
                                               core::resolvedAbsolutePath(projectFolder())));
}

QString MainWindow::projectCoordinateReference() const
{
    const QString stored = settings::AppSettings::instance().coordinateReference().trimmed();
    if (!stored.isEmpty())
        return stored;
    if (m_dataModel && m_dataModel->manifest())
        return QString::fromStdString(m_dataModel->manifest()->coordinateReference).trimmed();
    return {};
}

void MainWindow::updateCoordinateReferenceStatus()
{
    if (!m_crsIconButton || !m_crsTextButton)
        return;
    const QString text = projectCoordinateReference();
    QString label = text;
    QString tip = text;
    QString icon = QStringLiteral(":/app/icons/map-pin.svg");
    if (text.isEmpty()) {
        label = tr("CRS unset");
        tip = tr("Coordinate reference is not set. Click to choose an EPSG CRS.");
        icon = QStringLiteral(":/app/icons/map-pin-off.svg");
    } else if (const auto code = qirdata::parseEpsgCode(text)) {
        label = QStringLiteral("EPSG:%1").arg(*code);
        if (const auto entry = findEpsgCatalogEntry(*code))
            tip = epsgEntryDisplayText(*entry);
    }
    ui::applyThemedIcon(m_crsIconButton, icon);
    m_crsIconButton->setToolTip(tip);
    m_crsTextButton->setToolTip(tip);
    m_crsTextButton->setText(label);
    m_neighbours.views->setProjectCoordinateReference(text);
}

void MainWindow::chooseProjectCoordinateReference()
{
    if (mainwindow::pickProjectCoordinateReference(this, projectCoordinateReference()).isEmpty())
        return;
    refreshProjectStatus();
    updateCoordinateReferenceStatus();
}

