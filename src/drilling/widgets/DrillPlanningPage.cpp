/*
 * Builds the page where planned holes are listed, edited, added, moved and removed, and passes
 * each change on to the model. A typed cell waits in scheduleDesignRowCommit for a short timer,
 * then commitDesignedHoleRow checks the whole row and hands the model a full new list. Picks and
 * drags come in through addDesignedHoleAt and moveDesignedHole, which first commit any waiting
 * edit. The table shows the design preview while there is one, and a table row is also the index
 * into that list. The selection is remembered by hole ID, so it survives a refill, and
 * m_fillingDesignTable keeps refills from being taken for edits.
 */
#include "drilling/widgets/DrillPlanningPage.h"

#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingWindow.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

using core::drilling::DesignedHole;
using core::drilling::Model;

namespace {

// The header labels, the texts in refreshDesignedHolesTable and the column numbers in
// commitDesignedHoleRow must all agree with this count and its order.
constexpr int kColumns = 10;
// Each further edit in the same row starts the delay again, so several quick edits are committed
// together.
constexpr int kCommitDelayMs = 220;

// A value that is not finite gives an empty cell instead of the text nan or inf.
QString fixed(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString();
}

// Callers change the returned copy and hand it back to the model; nothing changes in the model
// until then.
QList<DesignedHole> shownHoles(const Model& model)
{
    return model.hasDesignPreview() ? model.designPreview() : model.designedHoles();
}

// Callers may pass null when they do not want the text.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

QString normalizeDesignGeoPackageName(const QString& text)
{
    // Blank text gives drill-design.gpkg, "plan" gives plan.gpkg, and "plan.GPKG" stays as it is
    // because the ending is compared without case. Another ending is kept and added to: "plan.db"
    // becomes plan.db.gpkg.
    QString name = text.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("drill-design.gpkg");
    if (!name.endsWith(QStringLiteral(".gpkg"), Qt::CaseInsensitive))
        name += QStringLiteral(".gpkg");
    return name;
}

DrillPlanningPage::DrillPlanningPage(Model* model, std::function<void(const QString&)> showError,
                                     std::function<void()> showPage, QWidget* parent)
    : QWidget(parent), m_model(model), m_showError(std::move(showError)), m_showPage(std::move(showPage))
{
    setObjectName(QStringLiteral("DrillingPlanningPage"));
    m_designEditTimer = new QTimer(this);
    // Single shot, so one edit leads to one commit; starting it again while it runs begins the
    // delay anew.
    m_designEditTimer->setSingleShot(true);
    m_designEditTimer->setInterval(kCommitDelayMs);
    connect(m_designEditTimer, &QTimer::timeout, this, &DrillPlanningPage::commitPendingDesignEdit);

    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(
        QStringLiteral("Enable Edit mode, then click an empty section position to add a planned collar at the nearest "
                       "station's East/North/RL. Drag a planned collar to move it without changing its orientation, "
                       "depth, label or comment. New-hole azimuth follows the section line."),
        this);
    help->setWordWrap(true);
    layout->addWidget(help);

    m_editMode = new QCheckBox(QStringLiteral("Edit mode (place/move planned holes)"), this);
    m_editMode->setObjectName(QStringLiteral("DrillingDesignPlacementMode"));
    layout->addWidget(m_editMode);

    auto* fileForm = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->setSpacing(6);
    m_geoPackage = new QLineEdit(this);
    m_geoPackage->setObjectName(QStringLiteral("DrillingDesignGeoPackage"));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    // The width is taken from the height the button asks for, which makes it about square.
    browse->setFixedWidth(browse->sizeHint().height());
    fileRow->addWidget(m_geoPackage);
    fileRow->addWidget(browse);
    fileForm->addRow(QStringLiteral("GeoPackage"), fileRow);
    m_prefix = new QLineEdit(this);
    m_prefix->setObjectName(QStringLiteral("DrillingDesignPrefix"));
    fileForm->addRow(QStringLiteral("Hole ID prefix"), m_prefix);
    layout->addLayout(fileForm);

    auto* defaults = new QFormLayout;
    m_dip = new QDoubleSpinBox(this);
    m_dip->setObjectName(QStringLiteral("DrillingDesignDip"));
    // The same range that commitDesignedHoleRow accepts, so a hole added with the default dip can
    // later be edited without its dip being refused.
    m_dip->setRange(-90.0, 90.0);
    m_dip->setDecimals(2);
    m_dip->setValue(60.0);
    defaults->addRow(QStringLiteral("Default dip (deg, +down)"), m_dip);
    m_depth = new QDoubleSpinBox(this);
    m_depth->setObjectName(QStringLiteral("DrillingDesignDepth"));
    // The lower limit keeps the default depth above zero, as commitDesignedHoleRow demands of a
    // typed one.
    m_depth->setRange(0.1, 1000000000.0);
    m_depth->setDecimals(2);
    m_depth->setValue(200.0);
    defaults->addRow(QStringLiteral("Default end depth (m)"), m_depth);
    m_label = new QLineEdit(this);
    m_label->setObjectName(QStringLiteral("DrillingDesignLabel"));
    defaults->addRow(QStringLiteral("Label"), m_label);
    m_comment = new QLineEdit(this);
    m_comment->setObjectName(QStringLiteral("DrillingDesignComment"));
    defaults->addRow(QStringLiteral("Comment"), m_comment);
    layout->addLayout(defaults);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("DrillingDesignTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Hole ID"), QStringLiteral("Line"), QStringLiteral("East"),
                                        QStringLiteral("North"), QStringLiteral("RL"), QStringLiteral("Az"),
                                        QStringLiteral("Dip"), QStringLiteral("Depth"), QStringLiteral("Label"),
                                        QStringLiteral("Comment")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Matches the unchecked Edit mode box: no toggled signal has come yet, so the read-only state
    // is set here by hand. handleDesignPlacementToggled switches it from then on.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setMinimumHeight(180);
    layout->addWidget(m_table, 1);

    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    m_remove = new QPushButton(QStringLiteral("Remove selected"), this);
    m_remove->setObjectName(QStringLiteral("DrillingDesignRemoveSelected"));
    m_remove->setEnabled(false);
    removeRow->addWidget(m_remove);
    layout->addLayout(removeRow);

    connect(m_editMode, &QCheckBox::toggled, this, &DrillPlanningPage::handleDesignPlacementToggled);
    // cellChanged also comes when code sets a cell, so the slot has to tell a refill from typing.
    connect(m_table, &QTableWidget::cellChanged, this, &DrillPlanningPage::scheduleDesignRowCommit);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!m_fillingDesignTable)
            handleDesignSelectionChanged();
    });
    connect(m_remove, &QPushButton::clicked, this, &DrillPlanningPage::removeSelectedDesignedHole);
    connect(m_geoPackage, &QLineEdit::editingFinished, this, &DrillPlanningPage::applyDesignGeoPackageName);
    connect(browse, &QPushButton::clicked, this, &DrillPlanningPage::chooseDesignGeoPackage);
    connect(m_prefix, &QLineEdit::editingFinished, this, &DrillPlanningPage::applyDesignHolePrefix);
    // Each preview step of a drag reaches the table this way.
    if (m_model)
        connect(m_model, &Model::designPreviewChanged, this, &DrillPlanningPage::refreshDesignedHolesTable);
}

DrillPlanningPage::~DrillPlanningPage()
{
    // An edit still waiting is dropped with the window; nothing fires afterwards.
    m_designEditTimer->stop();
}

bool DrillPlanningPage::designPlacementModeEnabled() const { return m_editMode->isChecked(); }

// The box emits toggled only when its state changes, so setting the mode it already has runs no
// handler and sends no signal.
void DrillPlanningPage::setDesignPlacementModeEnabled(bool enabled) { m_editMode->setChecked(enabled); }

// Returns -1 when nothing is selected. The table allows a single selected row, so the first is the
// only one.
int DrillPlanningPage::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool DrillPlanningPage::hasSelectedDesignedHole() const { return selectedRow() >= 0; }

// Must choose between preview and designed holes just as shownHoles does, since it bounds the rows
// that may be edited.
int DrillPlanningPage::shownHoleCount() const
{
    return m_model ? int(m_model->hasDesignPreview() ? m_model->designPreview().size() : m_model->designedHoles().size())
                   : 0;
}

void DrillPlanningPage::updateRemoveEnabled()
{
    // Goes by the remembered ID, so a selected row with an empty ID cell leaves the button off.
    m_remove->setEnabled(designPlacementModeEnabled() && !m_currentDesignedHoleId.isEmpty());
}

void DrillPlanningPage::handleDesignPlacementToggled(bool enabled)
{
    // Comes first so that an edit typed just before the mode is switched off still reaches the
    // model, and is checked against the list on show before the preview is cleared.
    commitPendingDesignEdit();
    m_table->setEditTriggers(enabled ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                           | QAbstractItemView::EditKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
    m_remove->setEnabled(enabled && hasSelectedDesignedHole());
    if (!enabled && m_model)
        m_model->clearDesignPreview();
    emit designPlacementModeChanged(enabled);
    // With the mode off, listeners are told that nothing is selected. This method does not clear
    // the remembered ID itself, only hides it from them.
    emit selectedDesignedHoleChanged(enabled ? m_currentDesignedHoleId : QString());
}

void DrillPlanningPage::commitPendingDesignEdit()
{
    if (m_pendingDesignEditRow < 0)
        return;
    // Also called directly, before the delay is over; stopping the timer keeps it from firing for
    // a row already dealt with.
    m_designEditTimer->stop();
    const int row = m_pendingDesignEditRow;
    // Cleared before the commit, so that a call coming back here while the commit runs finds
    // nothing waiting.
    m_pendingDesignEditRow = -1;
    commitDesignedHoleRow(row);
}

void DrillPlanningPage::scheduleDesignRowCommit(int row, int column)
{
    // Changes made by a refill, or while Edit mode is off, are not the user's edits.
    if (m_fillingDesignTable || !m_model || !designPlacementModeEnabled())
        return;
    if (row < 0 || row >= shownHoleCount() || column < 0 || column >= kColumns)
        return;
    // A previous row's edit is not lost when another row is edited within the delay.
    if (m_pendingDesignEditRow >= 0 && m_pendingDesignEditRow != row) {
        // The commit refills the table: this row's typed texts are put back afterwards.
        QStringList typed;
        // If row 0 is waiting and row 2 is edited, row 2's texts are saved here, row 0 is
        // committed, and row 2's texts go back in. Without this the refill would replace them with
        // the model's values.
        for (int c = 0; c < kColumns; ++c)
            typed.append(m_table->item(row, c) ? m_table->item(row, c)->text() : QString());
        commitPendingDesignEdit();
        // The commit may have left fewer rows, in which case there is nowhere to put the texts
        // back.
        if (row >= m_table->rowCount())
            return;
        // Putting the texts back would otherwise emit cellChanged and come into this method again.
        const QSignalBlocker blocker(m_table);
        for (int c = 0; c < kColumns; ++c)
            if (QTableWidgetItem* item = m_table->item(row, c))
                item->setText(typed.at(c));
    }
    // The commit above reset the waiting row, so it must be set after it.
    m_pendingDesignEditRow = row;
    m_designEditTimer->start();
}

QString DrillPlanningPage::cellText(int row, int column) const
{
    // A cell without an item reads as empty text.
    const QTableWidgetItem* item = m_table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

void DrillPlanningPage::failEdit(const QString& message)
{
    // After the message the table is filled from the model again, so the rejected texts disappear
    // and the row shows its last accepted values.
    if (m_showError)
        m_showError(message);
    refreshDesignedHolesTable();
}

// On false the message has been shown and the table refilled, so the caller only has to return;
// the cells no longer hold what was typed.
bool DrillPlanningPage::readFiniteDesignCell(int row, int column, const QString& label, double* value)
{
    if (drillingconfig::parseFiniteNumber(cellText(row, column), value))
        return true;
    failEdit(QStringLiteral("%1 must be a finite number.").arg(label));
    return false;
}

void DrillPlanningPage::commitDesignedHoleRow(int row)
{
    if (m_fillingDesignTable || !m_model || row < 0)
        return;
    // The row is checked and written into a copy, so a failure at any field leaves the model's
    // holes untouched.
    QList<DesignedHole> holes = shownHoles(*m_model);
    // The list or the table may have become shorter during the delay.
    if (row >= holes.size() || row >= m_table->rowCount())
        return;
    DesignedHole& hole = holes[row];
    const QString id = cellText(row, 0);
    if (id.isEmpty()) {
        failEdit(QStringLiteral("Hole ID cannot be empty."));
        return;
    }
    // IDs are compared without case: "plan-0001" is refused if another row has "PLAN-0001". The
    // row itself is skipped, so changing only the case of its own ID is allowed.
    for (int i = 0; i < holes.size(); ++i)
        if (i != row && holes.at(i).id.trimmed().compare(id, Qt::CaseInsensitive) == 0) {
            failEdit(QStringLiteral("Hole ID '%1' already exists.").arg(id));
            return;
        }
    hole.id = id;
    hole.line = cellText(row, 1);
    double east, north, rl, azimuth, dip, depth;
    // The chain stops at the first bad cell. This gives one message instead of several, and the
    // cells after it are not read from a table already refilled. The values are set only when all
    // six reads succeed.
    if (!readFiniteDesignCell(row, 2, QStringLiteral("East"), &east)
        || !readFiniteDesignCell(row, 3, QStringLiteral("North"), &north)
        || !readFiniteDesignCell(row, 4, QStringLiteral("RL"), &rl)
        || !readFiniteDesignCell(row, 5, QStringLiteral("Azimuth"), &azimuth)
        || !readFiniteDesignCell(row, 6, QStringLiteral("Dip"), &dip)
        || !readFiniteDesignCell(row, 7, QStringLiteral("Depth"), &depth))
        return;
    if (dip < -90.0 || dip > 90.0) {
        failEdit(QStringLiteral("Dip must be a finite value between -90 and 90 degrees."));
        return;
    }
    // Zero is refused as well; a planned hole must have some length.
    if (depth <= 0.0) {
        failEdit(QStringLiteral("Depth must be a finite positive number."));
        return;
    }
    hole.east = east;
    hole.north = north;
    // Both elevations are set together here, as they are when a hole is added or moved, so that
    // they do not drift apart.
    hole.rl = hole.fileRl = rl;
    hole.azimuth = azimuth;
    hole.dip = dip;
    hole.depth = depth;
    hole.label = cellText(row, 8);
    hole.comment = cellText(row, 9);
    QString error;
    // The model can still refuse the list. Its text is then shown and the table goes back to the
    // model's values.
    if (!m_model->replaceDesignedHoles(holes, &error))
        failEdit(error);
}

void DrillPlanningPage::removeSelectedDesignedHole()
{
    const int row = selectedRow();
    if (!designPlacementModeEnabled() || !m_model || row < 0)
        return;
    // The table row serves as the hole's index, which holds because the table lists the holes in
    // the model's order.
    m_model->removeDesignedHole(row);
}

void DrillPlanningPage::handleDesignSelectionChanged()
{
    const int row = selectedRow();
    // The ID is kept rather than the row number, so a refill can find the hole again at another
    // row.
    m_currentDesignedHoleId = row >= 0 ? cellText(row, 0) : QString();
    updateRemoveEnabled();
    emit selectedDesignedHoleChanged(designPlacementModeEnabled() ? m_currentDesignedHoleId : QString());
}

void DrillPlanningPage::refreshDesignedHolesTable()
{
    if (!m_model)
        return;
    // commitDesignedHoleRow and scheduleDesignRowCommit both return while this is set, so no
    // commit can start from a half-filled table.
    m_fillingDesignTable = true;
    // Holds to the end of the method: neither new texts nor the selection changes below reach the
    // slots, and the selection is announced once, by hand, at the end.
    const QSignalBlocker blocker(m_table);
    const QString target = m_currentDesignedHoleId.trimmed();
    const QList<DesignedHole> holes = shownHoles(*m_model);
    m_table->clearSelection();
    // A drag step changes one row: rows already there keep their items and take the new texts.
    const bool reuse = m_table->rowCount() == holes.size();
    if (!reuse) {
        // Going through zero rows deletes the old items, so each cell then gets a new one.
        m_table->setRowCount(0);
        m_table->setRowCount(int(holes.size()));
    }
    int found = -1;
    for (int row = 0; row < holes.size(); ++row) {
        const DesignedHole& hole = holes.at(row);
        // The order must match the header labels. Coordinates are shown with three decimals,
        // angles and depth with two.
        const QString texts[kColumns] = {hole.id,
                                         hole.line,
                                         fixed(hole.east, 3),
                                         fixed(hole.north, 3),
                                         fixed(hole.rl, 3),
                                         fixed(hole.azimuth, 2),
                                         fixed(hole.dip, 2),
                                         fixed(hole.depth, 2),
                                         hole.label,
                                         hole.comment};
        for (int column = 0; column < kColumns; ++column) {
            if (QTableWidgetItem* item = reuse ? m_table->item(row, column) : nullptr)
                item->setText(texts[column]);
            else
                m_table->setItem(row, column, new QTableWidgetItem(texts[column]));
        }
        // The first match is taken, without regard to case. An empty target matches nothing, so a
        // hole with an empty ID is not selected by accident.
        if (found < 0 && !target.isEmpty() && hole.id.trimmed().compare(target, Qt::CaseInsensitive) == 0)
            found = row;
    }
    if (found >= 0) {
        m_table->selectRow(found);
        // Read back from the cell, so the remembered ID takes on the hole's own spelling.
        m_currentDesignedHoleId = cellText(found, 0);
    } else {
        // No hole has the remembered ID any more, so the selection is given up rather than moved
        // to a neighbouring row.
        m_currentDesignedHoleId.clear();
    }
    m_fillingDesignTable = false;
    // Sent even when the selection is the same as before, since the hole's position may have
    // changed.
    emit selectedDesignedHoleChanged(designPlacementModeEnabled() ? m_currentDesignedHoleId : QString());
    m_remove->setEnabled(designPlacementModeEnabled() && found >= 0);
}

void DrillPlanningPage::refreshDesignControls()
{
    if (!m_model)
        return;
    {
        const QSignalBlocker blocker(m_geoPackage);
        m_geoPackage->setText(m_model->configuration().designGeoPackage);
    }
    {
        const QSignalBlocker blocker(m_prefix);
        m_prefix->setText(m_model->configuration().designHolePrefix);
    }
    refreshDesignedHolesTable();
}

void DrillPlanningPage::applyDesignGeoPackageName()
{
    if (!m_model)
        return;
    const QString name = normalizeDesignGeoPackageName(m_geoPackage->text());
    // The field shows the completed name before the model is asked, so when the model refuses it,
    // the user sees the name the message is about.
    m_geoPackage->setText(name);
    QString error;
    if (m_model->setDesignGeoPackageName(name, &error))
        refreshDesignControls();
    else if (m_showError)
        m_showError(error);
}

void DrillPlanningPage::chooseDesignGeoPackage()
{
    const QString start = m_model ? m_model->designGeoPackagePath() : QString();
    const QString chosen = filedialogs::getOpenFileNameNative(window(), QStringLiteral("Select drill design GeoPackage"),
                                                        start, QStringLiteral("GeoPackage files (*.gpkg)"));
    // A cancelled dialog gives an empty name, and both the field and the model keep what they had.
    if (chosen.isEmpty())
        return;
    m_geoPackage->setText(normalizeDesignGeoPackageName(QDir::toNativeSeparators(chosen)));
    // Setting a line edit's text does not emit editingFinished, so the new name has to be applied
    // by a direct call.
    applyDesignGeoPackageName();
}

void DrillPlanningPage::applyDesignHolePrefix()
{
    if (!m_model)
        return;
    QString prefix = m_prefix->text().trimmed();
    // The same fallback as in nextDesignedHoleId, so the field shows the prefix that new IDs will
    // really get.
    if (prefix.isEmpty())
        prefix = QStringLiteral("PLAN");
    m_prefix->setText(prefix);
    // editingFinished also comes when the field merely loses focus; without this check each such
    // visit would set the configuration again.
    if (m_model->configuration().designHolePrefix == prefix)
        return;
    // The configuration is set as a whole, so it is copied and one field changed; all other
    // settings stay as they are.
    core::drilling::Configuration configuration = m_model->configuration();
    configuration.designHolePrefix = prefix;
    m_model->setConfiguration(std::move(configuration));
}

QString DrillPlanningPage::nextDesignedHoleId() const
{
    QSet<QString> taken;
    QString prefix;
    if (m_model) {
        // IDs are stored case-folded and looked up the same way, so a new ID cannot differ from
        // one of these by case alone.
        for (const core::drilling::Hole& hole : m_model->holes())
            taken.insert(hole.id.trimmed().toCaseFolded());
        prefix = m_model->configuration().designHolePrefix.trimmed();
    }
    if (prefix.isEmpty())
        prefix = QStringLiteral("PLAN");
    // Takes the lowest free number, so a gap is filled first: with PLAN-0001 and PLAN-0003 taken,
    // the result is PLAN-0002. Four digits are the least width, so 10000 gives PLAN-10000.
    for (int n = 1; n <= 999999; ++n) {
        const QString candidate = QStringLiteral("%1-%2").arg(prefix).arg(n, 4, 10, QLatin1Char('0'));
        if (!taken.contains(candidate.toCaseFolded()))
            return candidate;
    }
    // Reached only when all 999999 numbers are taken; the current time in milliseconds then stands
    // in for the number and is not checked against the taken IDs.
    return QStringLiteral("%1-%2").arg(prefix).arg(QDateTime::currentMSecsSinceEpoch());
}

bool DrillPlanningPage::readyForPickOrDrag(const QString& editModeOff, QString* error)
{
    if (!designPlacementModeEnabled()) {
        setError(error, editModeOff);
        return false;
    }
    // Must come before the caller reads the holes. Otherwise the waiting row would be committed
    // after the pick or drag, against a list that has changed meanwhile.
    commitPendingDesignEdit();
    if (!m_model) {
        setError(error, QStringLiteral("The drilling model is no longer available."));
        return false;
    }
    return true;
}

bool DrillPlanningPage::addDesignedHoleAt(const QString& line, double east, double north, double rl, double azimuth,
                                          QString* error)
{
    if (!readyForPickOrDrag(QStringLiteral("Enable Edit mode in Drill Planning before adding holes."), error))
        return false;
    // Checked before a hole is made, so a failed pick neither uses the model nor changes the page.
    if (!std::isfinite(east) || !std::isfinite(north) || !std::isfinite(rl) || !std::isfinite(azimuth)) {
        setError(error, QStringLiteral("Section pick did not resolve to a finite collar position."));
        return false;
    }
    DesignedHole hole;
    hole.id = nextDesignedHoleId();
    hole.east = east;
    hole.north = north;
    hole.azimuth = azimuth;
    hole.rl = hole.fileRl = rl;
    // Dip, depth, label and comment come from the page's default fields as they stand at this
    // moment; later changes to the fields do not affect the hole.
    hole.dip = m_dip->value();
    hole.depth = m_depth->value();
    hole.line = line.trimmed();
    hole.label = m_label->text().trimmed();
    hole.comment = m_comment->text().trimmed();
    if (!m_model->addDesignedHole(std::move(hole), error))
        return false;
    if (m_showPage)
        m_showPage();
    // Counts on the new hole being last in the list and on the table having been refilled by now.
    if (m_table->rowCount() > 0)
        m_table->selectRow(m_table->rowCount() - 1);
    return true;
}

bool DrillPlanningPage::moveDesignedHole(const QString& id, double east, double north, std::optional<double> rl,
                                         std::optional<double> azimuth, const QString& line, QString* error,
                                         bool preview)
{
    if (!readyForPickOrDrag(QStringLiteral("Enable Edit mode in Drill Planning before moving holes."), error))
        return false;
    if (!std::isfinite(east) || !std::isfinite(north)) {
        setError(error, QStringLiteral("Move target must have finite East/North."));
        return false;
    }
    // During a drag this is the preview left by the step before, so each step builds on the last
    // one; the model's designed holes are not touched until the final move.
    QList<DesignedHole> holes = shownHoles(*m_model);
    const QString wanted = id.trimmed();
    int index = -1;
    // Stops at the first hole with the ID, compared without case.
    for (int i = 0; i < holes.size() && index < 0; ++i)
        if (holes.at(i).id.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0) {
        setError(error, QStringLiteral("Selected planned hole is unavailable."));
        return false;
    }
    DesignedHole& hole = holes[index];
    hole.east = east;
    hole.north = north;
    // Without a value the hole keeps its elevation, and the same goes for the azimuth below.
    // Returning early on a bad value loses nothing, as only the copy has been changed.
    if (rl) {
        if (!std::isfinite(*rl)) {
            setError(error, QStringLiteral("Move target RL must be finite."));
            return false;
        }
        hole.rl = hole.fileRl = *rl;
    }
    if (azimuth) {
        if (!std::isfinite(*azimuth)) {
            setError(error, QStringLiteral("Move target azimuth must be finite."));
            return false;
        }
        hole.azimuth = *azimuth;
    }
    // A blank line name means the hole stays on the line it had.
    if (!line.trimmed().isEmpty())
        hole.line = line.trimmed();
    if (preview) {
        // Set before the preview, because designPreviewChanged refills the table and selects the
        // hole with this ID.
        m_currentDesignedHoleId = hole.id.trimmed();
        m_model->setDesignPreview(holes);
        return true;
    }
    if (!m_model->replaceDesignedHoles(holes, error))
        return false;
    if (m_showPage)
        m_showPage();
    // The move changes the hole in place, so its index is still its row, provided the table has
    // that many rows.
    if (index < m_table->rowCount())
        m_table->selectRow(index);
    return true;
}

bool DrillPlanningPage::moveSelectedDesignedHole(double east, double north, std::optional<double> rl,
                                                 std::optional<double> azimuth, const QString& line, QString* error)
{
    const int row = selectedRow();
    if (row < 0) {
        setError(error, QStringLiteral("Select a planned hole in Drill Planning before moving."));
        return false;
    }
    // Read from the cell, so it may be a new ID still waiting to be committed. moveDesignedHole
    // commits it before searching, and the hole is then found under that ID.
    const QString id = cellText(row, 0);
    if (row >= m_table->rowCount() || id.isEmpty()) {
        setError(error, QStringLiteral("Selected planned hole is unavailable."));
        return false;
    }
    return moveDesignedHole(id, east, north, rl, azimuth, line, error, false);
}

bool DrillPlanningPage::selectDesignedHole(const QString& id)
{
    const QString wanted = id.trimmed();
    int found = -1;
    // An empty ID finds nothing, even if a row has an empty ID cell.
    for (int row = 0; row < m_table->rowCount() && found < 0; ++row)
        if (!wanted.isEmpty() && cellText(row, 0).compare(wanted, Qt::CaseInsensitive) == 0)
            found = row;
    if (found < 0)
        return false;
    if (m_showPage)
        m_showPage();
    {
        // Selecting the row would run handleDesignSelectionChanged and announce the hole, and the
        // emit below would announce it a second time.
        const QSignalBlocker blocker(m_table);
        m_table->selectRow(found);
    }
    m_currentDesignedHoleId = wanted;
    updateRemoveEnabled();
    emit selectedDesignedHoleChanged(designPlacementModeEnabled() ? m_currentDesignedHoleId : QString());
    QWidget* top = window();
    // Only a hidden window is shown and brought to the front; one already on screen stays where it
    // is and does not take the focus.
    if (top && top->isHidden()) {
        top->show();
        top->raise();
        top->activateWindow();
    }
    return true;
}

}  // namespace ui
