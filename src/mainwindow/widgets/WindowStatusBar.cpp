// The window's status bar: section navigation and sidebar toggles, the archive summary, the cursor
// readout and the project's coordinate reference.
#include "mainwindow/widgets/WindowStatusBar.h"

#include "import/EpsgCode.h"
#include "mainwindow/widgets/StatusBarText.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/StatusBarMessages.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolButton>

namespace {

// Builds the status bar's widgets and keeps pointers to those that change later. build connects
// the buttons to the callbacks in Actions, and the other methods then work on the stored widgets.
// Until they exist, showCoordinateReference and clearArchiveSummary return early and
// setCursorStatus uses the bar's own message instead. The texts are looked up in the "MainWindow"
// translation context, so a new text has to be translated there.
QString statusText(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Without an icon the button starts blank: the sidebar toggles get theirs from setSidebarIcons and
// the coordinate reference button from showCoordinateReference.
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

// The margins are zero so that only spacing separates the buttons within a group. The layout
// belongs to the widget and callers reach it through layout(), so it is not returned.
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

namespace mainwindow {

// Permanent widgets stand in the order they are added, so the order of the addPermanentWidget
// calls is the order on the bar. A second call would add a second set.
void WindowStatusBar::build(const Actions& actions)
{
    QStatusBar* bar = m_window.statusBar();
    const QString toggleLeft = statusText("Toggle left sidebar");
    const QString toggleRight = statusText("Toggle right sidebar");

    QWidget* navigation = group(bar, 2);
    auto* leftLeft = iconButton(navigation, "MainWindowStatusToggleLeftPanelLeftEdge", toggleLeft);
    auto* rightLeft = iconButton(navigation, "MainWindowStatusToggleRightPanelLeftEdge", toggleRight);
    auto* zoomOut = iconButton(navigation, "MainWindowStatusZoomOut", statusText("Zoom out"), QStringLiteral(":/app/icons/nav-zoom-out.svg"));
    auto* zoomIn = iconButton(navigation, "MainWindowStatusZoomIn", statusText("Zoom in"), QStringLiteral(":/app/icons/nav-zoom-in.svg"));
    auto* fit = iconButton(navigation, "MainWindowStatusFit", statusText("Fit all visible sections (F2)"),
                           QStringLiteral(":/app/icons/nav-fit.svg"));
    for (QToolButton* button : {leftLeft, rightLeft, zoomOut, zoomIn, fit})
        navigation->layout()->addWidget(button);
    bar->addPermanentWidget(navigation, 0);

    auto* summary = new ui::StatusBarText<QLabel>(bar);
    summary->setObjectName(QStringLiteral("ArchiveSummaryStatusLabel"));
    summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_archiveSummary = summary;
    bar->addPermanentWidget(summary, 0);

    m_cursorReadout = group(bar, 8, "DigitisingCursorStatusWidget");
    QLabel* last = nullptr;
    for (const char* name : {"DigitisingCursorLineLabel", "DigitisingCursorStationLabel", "DigitisingCursorRlLabel",
                             "DigitisingCursorEastLabel", "DigitisingCursorNorthLabel", "DigitisingCursorDepthLabel",
                             "DigitisingCursorValueLabel", "DigitisingCursorAuxLabel", "ProfileHoverStatusLabel"}) {
        auto* label = new ui::StatusBarText<QLabel>(m_cursorReadout);
        label->setObjectName(QString::fromLatin1(name));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setMinimumWidth(0);
        m_cursorReadout->layout()->addWidget(label);
        // After the loop this points to the final name in the list, ProfileHoverStatusLabel, which
        // starts hidden. A name added after it would be the one hidden instead.
        last = label;
    }
    last->hide();
    bar->addPermanentWidget(m_cursorReadout, 0);
    // The room after the readout shows the bar's messages; QStatusBar would paint them left of
    // the navigation buttons, where there is none.
    m_messages = ui::StatusBarMessages::install(bar, -1, 1);
    m_messages->setReadout(m_cursorReadout);

    QWidget* crs = group(bar, 2, "CoordinateReferenceStatusWidget");
    m_crsIcon = iconButton(crs, "CoordinateReferenceStatusIcon", QString());
    auto* crsText = new ui::StatusBarText<QToolButton>(crs);
    crsText->setObjectName(QStringLiteral("CoordinateReferenceStatusLabel"));
    crsText->setAutoRaise(true);
    crsText->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_crsText = crsText;
    crs->layout()->addWidget(m_crsIcon);
    crs->layout()->addWidget(m_crsText);
    bar->addPermanentWidget(crs, 0);

    QWidget* sidebars = group(bar, 2);
    auto* leftRight = iconButton(sidebars, "MainWindowStatusToggleLeftPanelRightEdge", toggleLeft);
    auto* rightRight = iconButton(sidebars, "MainWindowStatusToggleRightPanelRightEdge", toggleRight);
    sidebars->layout()->addWidget(leftRight);
    sidebars->layout()->addWidget(rightRight);
    bar->addPermanentWidget(sidebars, 0);

    // Each sidebar has a toggle at both ends of the bar. Keeping them in pairs gives both copies
    // the same action here and the same icon in setSidebarIcons.
    m_leftToggles = {leftLeft, leftRight};
    m_rightToggles = {rightLeft, rightRight};
    // The bar is the context object, so these connections end with it. The callbacks are copied
    // into the connections and actions need not outlive this call, but whatever the callbacks
    // refer to must last as long as the bar.
    for (QToolButton* button : m_leftToggles)
        QObject::connect(button, &QToolButton::clicked, bar, actions.toggleLeftSidebar);
    for (QToolButton* button : m_rightToggles)
        QObject::connect(button, &QToolButton::clicked, bar, actions.toggleRightSidebar);
    // Zooming out passes the factor above 1 and zooming in the one below it, so zoomSections has
    // to take a larger factor as showing more of the section, not as enlarging the picture.
    QObject::connect(zoomOut, &QToolButton::clicked, bar, [zoom = actions.zoomSections] { zoom(1.25); });
    QObject::connect(zoomIn, &QToolButton::clicked, bar, [zoom = actions.zoomSections] { zoom(0.75); });
    QObject::connect(fit, &QToolButton::clicked, bar, actions.fitSections);
    for (QToolButton* button : {m_crsIcon, m_crsText})
        QObject::connect(button, &QToolButton::clicked, bar, actions.chooseCoordinateReference);
}

// Once the readout exists, only the presence of a text counts: a value shows the readout, even if
// the string is empty, and std::nullopt hides it. The text itself is used only in the fallback
// before that.
void WindowStatusBar::setCursorStatus(const std::optional<QString>& text)
{
    if (!m_cursorReadout) {
        if (text)
            m_window.statusBar()->showMessage(*text);
        else
            m_window.statusBar()->clearMessage();
        return;
    }
    m_messages->setReadoutShown(text.has_value());
}

bool WindowStatusBar::showCoordinateReference(const QString& text)
{
    // False tells the caller that nothing was shown because the buttons are not there yet.
    if (!m_crsIcon || !m_crsText)
        return false;
    // These defaults serve a text without a recognisable code, which appears unchanged as label
    // and tip. Where 4326 is parsed from the text, the label becomes "EPSG:4326" and the tip the
    // catalogue's description, or the given text if the catalogue has no such entry. An empty text
    // gets the unset wording and the crossed-out pin.
    QString label = text;
    QString tip = text;
    QString icon = QStringLiteral(":/app/icons/map-pin.svg");
    if (text.isEmpty()) {
        label = statusText("CRS unset");
        tip = statusText("Coordinate reference is not set. Click to choose an EPSG CRS.");
        icon = QStringLiteral(":/app/icons/map-pin-off.svg");
    } else if (const auto code = qirdata::parseEpsgCode(text)) {
        label = QStringLiteral("EPSG:%1").arg(*code);
        if (const auto entry = findEpsgCatalogEntry(*code))
            tip = epsgEntryDisplayText(*entry);
    }
    ui::applyThemedIcon(m_crsIcon, icon);
    m_crsIcon->setToolTip(tip);
    m_crsText->setToolTip(tip);
    m_crsText->setText(label);
    return true;
}

void WindowStatusBar::clearArchiveSummary()
{
    if (!m_archiveSummary)
        return;
    m_archiveSummary->clear();
    m_archiveSummary->setToolTip(QString());
    // Hidden as well as emptied, so that the blank label takes up no room between the navigation
    // buttons and the readout.
    m_archiveSummary->hide();
}

void WindowStatusBar::setSidebarIcons(const QString& leftIcon, const QString& rightIcon)
{
    for (QToolButton* button : m_leftToggles)
        ui::applyThemedIcon(button, leftIcon);
    for (QToolButton* button : m_rightToggles)
        ui::applyThemedIcon(button, rightIcon);
}

}  // namespace mainwindow
