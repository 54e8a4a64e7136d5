/*
 * Lists the entries of a spatial overlay model as rows of controls and passes what the user does
 * in them back to the model. The model holds the truth: entriesReset rebuilds the whole list and
 * entryChanged refreshes a single row. Rows are tied to entries by position alone, so m_rows has
 * to keep the order of the model's entries. New files come from the file dialog or from drops on
 * widgets registered with installDropTarget, and both ways end in addFiles, which reports refusals
 * together.
 */
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

#include "maps/overlays/SpatialOverlayModel.h"
#include "platform/DesktopLaunchers.h"
#include "ui/common/widgets/ColourButtonSwatch.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

namespace {

// Hovering asks with mustExist set and the drop itself without. Of two droppable paths, one of
// them missing on disk, the hover counts one and accepts the drag; the drop then passes on both,
// and the model decides on the missing one.
QStringList droppableFiles(const QMimeData* mime, bool mustExist)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!core::SpatialOverlayModel::isDroppableSpatialFile(path))
            continue;
        if (mustExist && !QFileInfo(path).isFile())
            continue;
        files.append(path);
    }
    return files;
}

}  // namespace

SpatialOverlayPanel::SpatialOverlayPanel(core::SpatialOverlayModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("SpatialOverlayPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The rows get a layout of their own, so that rebuildRows can empty it without touching the
    // add button below.
    auto* container = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(container);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    layout->addWidget(container);
    m_addButton = new QPushButton(tr("Add spatial file..."), this);
    m_addButton->setObjectName(QStringLiteral("SpatialOverlayAddButton"));
    layout->addWidget(m_addButton, 0, Qt::AlignLeft);
    connect(m_addButton, &QPushButton::clicked, this, &SpatialOverlayPanel::browse);
    // Without a model the panel still works as a widget: it shows no rows, and browsing does
    // nothing.
    if (m_model) {
        connect(m_model, &core::SpatialOverlayModel::entriesReset, this, &SpatialOverlayPanel::rebuildRows);
        connect(m_model, &core::SpatialOverlayModel::entryChanged, this, &SpatialOverlayPanel::updateRow);
    }
    // Set before the two calls below, which both put the name into their texts.
    m_dropTargetName = tr("the map");
    updateAddToolTip();
    rebuildRows();
}

SpatialOverlayPanel::~SpatialOverlayPanel() = default;

void SpatialOverlayPanel::updateAddToolTip()
{
    m_addButton->setToolTip(tr("Browse for a spatial file (GeoPackage, shapefile, MapInfo TAB or DXF) to draw on "
                               "the map. Files can also be dropped onto %1.")
                                .arg(m_dropTargetName));
}

void SpatialOverlayPanel::setDropTargetName(const QString& name)
{
    m_dropTargetName = name;
    updateAddToolTip();
    // The placeholder of an empty list names the drop target too, so it has to be made anew.
    rebuildRows();
}

void SpatialOverlayPanel::rebuildRows()
{
    // Cleared before the widgets go, so that no pointer to a widget about to be deleted stays
    // behind for updateRow.
    m_rows.clear();
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because deleteLater waits for the event loop, and the old row would
            // otherwise stay visible until then.
            widget->hide();
            // A rebuild can be set off by a click on a button inside this very row; deleting the
            // row directly would destroy the button while its signal is still being delivered.
            widget->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the two are freed
        // separately.
        delete item;
    }
    if (!m_model)
        return;
    if (m_model->entries().isEmpty()) {
        auto* empty = new QLabel(tr("No spatial files. Use Add spatial file... or drop a file onto %1.")
                                     .arg(m_dropTargetName));
        empty->setWordWrap(true);
        empty->setEnabled(false);
        m_rowsLayout->addWidget(empty);
        return;
    }
    // Ascending order matters: makeRow appends to m_rows, which puts the controls of entry i at
    // index i.
    for (int i = 0; i < m_model->entries().size(); ++i)
        m_rowsLayout->addWidget(makeRow(i));
}

// Builds the controls for entry i and leaves their changing content to updateRow. The handlers
// capture i, which is right only until the list changes and the rows are rebuilt. The row is
// returned without a parent and gets one when the caller adds it to the layout.
QWidget* SpatialOverlayPanel::makeRow(int i)
{
    const core::SpatialOverlayEntry& entry = m_model->entries().at(i);
    const QString name = entry.displayName();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("SpatialOverlayRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("SpatialOverlayRemoveButton"));
    remove->setText(QString(QChar(0x2715)));
    remove->setToolTip(tr("Remove %1 from the overlay list").arg(name));
    connect(remove, &QToolButton::clicked, this, [this, i] {
        if (m_model)
            m_model->removeEntry(i);
    });
    layout->addWidget(remove);

    auto* colour = new QToolButton(row);
    colour->setObjectName(QStringLiteral("SpatialOverlayColourButton"));
    colour->setFixedSize(28, 20);
    colour->setToolTip(tr("Colour used to draw %1 on the map").arg(name));
    connect(colour, &QToolButton::clicked, this, [this, i] {
        if (!m_model || i < 0 || i >= m_model->entries().size())
            return;
        const QColor chosen = QColorDialog::getColor(m_model->entries().at(i).colour, this, tr("Overlay colour"));
        // A cancelled dialog returns an invalid colour, and the entry then keeps the one it has.
        if (chosen.isValid() && m_model)
            m_model->setEntryColour(i, chosen);
    });
    layout->addWidget(colour);

    auto* check = new QCheckBox(row);
    check->setObjectName(QStringLiteral("SpatialOverlayEnabledCheck"));
    connect(check, &QCheckBox::toggled, this, [this, i](bool checked) {
        if (m_model)
            m_model->setEntryEnabled(i, checked);
    });
    layout->addWidget(check);

    auto* label = new QLabel(row);
    label->setObjectName(QStringLiteral("SpatialOverlayNameLabel"));
    // With its width hint ignored, a long file name cannot widen the panel; the label takes
    // whatever space is left, and its tooltip holds the full path.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label, 1);

    auto* order = new QToolButton(row);
    order->setObjectName(QStringLiteral("SpatialOverlayOrderButton"));
    order->setText(QStringLiteral("="));
    order->setToolTip(tr("Change draw order. The top row draws above the rows below it."));
    // The button has no action of its own, so a press opens the menu straight away.
    order->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(order);
    // QT_TR_NOOP only marks the texts for translation; the lookup is done by tr() when the actions
    // are made.
    const std::pair<const char*, core::SpatialOverlayModel::MoveKind> moves[] = {
        {QT_TR_NOOP("Move to top"), core::SpatialOverlayModel::Top},
        {QT_TR_NOOP("Move up"), core::SpatialOverlayModel::Up},
        {QT_TR_NOOP("Move down"), core::SpatialOverlayModel::Down},
        {QT_TR_NOOP("Move to bottom"), core::SpatialOverlayModel::Bottom},
    };
    for (const auto& [text, kind] : moves) {
        // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
        const core::SpatialOverlayModel::MoveKind k = kind;
        connect(menu->addAction(tr(text)), &QAction::triggered, this, [this, i, k] {
            if (m_model)
                m_model->moveEntry(i, k);
        });
    }
    order->setMenu(menu);
    layout->addWidget(order);

    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this,
            [this, i, row](const QPoint& at) { showRowMenu(i, row->mapToGlobal(at)); });

    // Has to come before updateRow, which returns early for an index outside m_rows and would
    // leave the new row blank.
    m_rows.append({row, colour, check, label});
    updateRow(i);
    return row;
}

void SpatialOverlayPanel::showRowMenu(int i, const QPoint& globalPosition)
{
    if (!m_model || i < 0 || i >= m_model->entries().size())
        return;
    QMenu menu(this);
    QAction* show = menu.addAction(tr("Show in File Manager"));
    connect(show, &QAction::triggered, this, [this, i] {
        // Checked once more because the menu runs its own event loop, during which the list may
        // have become shorter.
        if (!m_model || i < 0 || i >= m_model->entries().size())
            return;
        // Copied, so that the message below does not depend on the entry still being there.
        const QString path = m_model->entries().at(i).path;
        if (!showInExplorer(path))
            QMessageBox::warning(this, tr("Show in File Manager"),
                                 tr("Could not show the spatial file in the file manager:\n%1").arg(path));
    });
    menu.exec(globalPosition);
}

// Brings one row in line with its entry, for new rows as well as changed ones. Each property is
// set in both directions, so a file that becomes available again loses its strike-out and its
// error tooltip.
void SpatialOverlayPanel::updateRow(int i)
{
    if (!m_model || i < 0 || i >= m_rows.size() || i >= m_model->entries().size())
        return;
    const core::SpatialOverlayEntry& entry = m_model->entries().at(i);
    const RowWidgets& w = m_rows.at(i);
    const QString name = entry.displayName();
    setColourButtonSwatch(w.colourButton, entry.colour);
    {
        // setChecked would otherwise emit toggled and write the shown state back to the model. An
        // entry that is enabled but unavailable is shown unticked; unblocked, that would switch it
        // off in the model, and it would stay off once its file was back.
        const QSignalBlocker blocker(w.enabledCheck);
        w.enabledCheck->setChecked(entry.available && entry.enabled);
    }
    w.enabledCheck->setEnabled(entry.available);
    // An unavailable entry says why: its file is missing, or is there and does not read.
    const QString why = entry.unreadable.isEmpty() ? tr("File not found") : entry.unreadable;
    w.enabledCheck->setToolTip(entry.available              ? tr("Show %1 on the map").arg(name)
                               : entry.unreadable.isEmpty() ? tr("File not found: %1").arg(entry.path)
                                                            : tr("Could not load %1: %2").arg(name, entry.unreadable));
    w.nameLabel->setText(entry.available ? name : tr("%1 (unavailable)").arg(name));
    w.nameLabel->setEnabled(entry.available);
    QFont font = w.nameLabel->font();
    font.setStrikeOut(!entry.available);
    w.nameLabel->setFont(font);
    w.nameLabel->setToolTip(entry.available ? entry.path : tr("%1\n%2").arg(entry.path, why));
}

void SpatialOverlayPanel::browse()
{
    if (!m_model)
        return;
    QString start = m_browseFolder;
    // The folder of the last entry takes precedence over m_browseFolder: with /data/a/roads.shp
    // last in the list, the dialog starts in /data/a.
    if (!m_model->entries().isEmpty())
        start = QFileInfo(m_model->entries().last().path).absolutePath();
    const QStringList chosen = filedialogs::getOpenFileNamesNative(this, tr("Add spatial overlay files"), start,
                                                                   core::SpatialOverlayModel::fileDialogFilter());
    addFiles(chosen);
}

// A refused file does not stop the others. With three paths and one refused, two are added and a
// single box shows the one reason. An empty list, as from a dialog closed without a choice, does
// nothing.
void SpatialOverlayPanel::addFiles(const QStringList& paths)
{
    if (!m_model)
        return;
    QStringList refused;
    for (const QString& path : paths) {
        QString error;
        if (!m_model->addEntry(path, &error))
            refused.append(error);
    }
    if (!refused.isEmpty())
        QMessageBox::warning(this, tr("Add spatial overlay files"), refused.join(QLatin1Char('\n')));
}

// Handles drags and drops for the widgets this panel is installed on as a filter. Returning true
// keeps the event from the widget; returning false lets the widget deal with files that are of no
// use here.
bool SpatialOverlayPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, as QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (m_model && !droppableFiles(drag->mimeData(), true).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        drag->ignore();
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Cleared first so that isAccepted() afterwards tells whether dropEvent took the files,
        // whatever state the event came in.
        drop->setAccepted(false);
        dropEvent(drop);
        return drop->isAccepted();
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void SpatialOverlayPanel::dropEvent(QDropEvent* event)
{
    const QStringList files = m_model ? droppableFiles(event->mimeData(), false) : QStringList();
    if (files.isEmpty()) {
        QWidget::dropEvent(event);
        return;
    }
    // Accept before the warning box can run a nested event loop.
    event->acceptProposedAction();
    addFiles(files);
}

// Makes a widget pass its drags and drops to the panel. Qt drops the filter by itself when either
// object is destroyed, so nothing has to be undone.
void installDropTarget(SpatialOverlayPanel* panel, QWidget* widget)
{
    if (!panel || !widget)
        return;
    // Without this Qt delivers no drag or drop events to the widget, and the filter would have
    // nothing to see.
    widget->setAcceptDrops(true);
    widget->installEventFilter(panel);
}

}  // namespace ui
