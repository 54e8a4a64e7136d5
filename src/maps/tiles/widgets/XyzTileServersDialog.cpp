/*
 * Edits a working copy of the tile server list through a table and a form, and writes it back when
 * OK finds every entry valid. m_currentRow ties the two together: a form edit passes through
 * handleFormFieldsChanged and applyForm into that server and its table row, and a selection change
 * stores the form before the next server is loaded. Add, remove, move and reset rebuild the table
 * with refreshTable and then select a row to refill the form. Connection tests run asynchronously,
 * and the generation counter raised by cancelTest makes the handlers of superseded replies drop
 * out.
 */
#include "maps/tiles/widgets/XyzTileServersDialog.h"

#include "maps/tiles/XyzTileService.h"

#include "import/EpsgCode.h"
#include "settings/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// Style sheets for m_status: the first is set while a request runs, and finishTest picks one of
// the other two by its success flag.
const char* const kRunning = "color: #666666;";
const char* const kSuccess = "color: #2e7d32;";
const char* const kFailure = "color: #c62828;";

}  // namespace

XyzTileServersDialog::XyzTileServersDialog(QWidget* parent, const QString& projectCrs)
    : QDialog(parent)
    , m_servers(loadXyzTileServers())
    , m_projectCrs(projectCrs)
{
    // Parented to the dialog, so the manager and the replies it owns go away with it.
    m_network = new QNetworkAccessManager(this);
    buildUi();
    // The table must be filled before a row is selected. With an empty list there is no row to
    // select, so updateButtons alone puts the buttons into their disabled state.
    refreshTable();
    if (!m_servers.isEmpty())
        selectRow(0);
    else
        updateButtons();
}

void XyzTileServersDialog::buildUi()
{
    setWindowTitle(tr("XYZ Tile Servers"));
    setModal(true);
    resize(750, 480);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &XyzTileServersDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Creating a widget with the splitter as parent also inserts it as a pane. Left is therefore
    // pane 0 and right pane 1, which the stretch factors below rely on.
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableWidget(0, 2, left);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("URL Template")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One selected row at most, because m_currentRow can hold a single index and the form shows a
    // single server.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    // Cells are read-only: text typed into a cell would not reach m_servers, since applyForm
    // copies from the form to the table and nothing copies back.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setColumnWidth(0, 190);
    leftLayout->addWidget(m_table);
    auto* row = new QHBoxLayout;
    m_add = new QPushButton(tr("Add"), left);
    m_remove = new QPushButton(tr("Remove"), left);
    m_moveUp = new QPushButton(tr("Move Up"), left);
    m_moveDown = new QPushButton(tr("Move Down"), left);
    m_defaults = new QPushButton(tr("Defaults"), left);
    m_defaults->setToolTip(tr("Reset server list to standard built-in defaults"));
    for (QPushButton* b : {m_add, m_remove, m_moveUp, m_moveDown, m_defaults})
        row->addWidget(b);
    leftLayout->addLayout(row);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* details = new QGroupBox(tr("Server Details"), right);
    rightLayout->addWidget(details);
    rightLayout->addStretch();
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    auto* form = new QFormLayout(details);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_name = new QLineEdit(details);
    m_name->setPlaceholderText(tr("e.g. OpenStreetMap Standard"));
    form->addRow(tr("Name:"), m_name);
    m_mode = new QComboBox(details);
    // The item data is cast straight to XyzTileServer::Mode in applyForm and looked up with
    // findData in loadForm, so these numbers must stay equal to the enum values. The encoding
    // items below follow the same rule.
    m_mode->addItem(tr("Web Mercator XYZ (standard)"), 0);
    m_mode->addItem(tr("Project-CRS Custom XYZ (e.g. EPSG:28356)"), 1);
    form->addRow(tr("Tile Mode:"), m_mode);
    m_content = new QComboBox(details);
    m_content->addItem(tr("Ordinary image"), 0);
    m_content->addItem(tr("Terrarium elevation (RGB PNG)"), 1);
    m_content->setToolTip(tr("Choose Terrarium only for tiles whose RGB channels encode elevation."));
    form->addRow(tr("Tile content:"), m_content);
    m_tms = new QCheckBox(tr("TMS Y-indexing (inverted Y axis)"), details);
    form->addRow(m_tms);
    m_matrixUrl = new QLineEdit(details);
    m_matrixUrl->setPlaceholderText(tr("e.g. http://<host>:<port>/tile_matrix/{epsg}.json (optional)"));
    form->addRow(tr("Tile Matrix URL:"), m_matrixUrl);
    m_url = new QLineEdit(details);
    m_url->setPlaceholderText(tr("http://.../{z}/{x}/{y}.png or /tiles_crs/{epsg}/{z}/{x}/{y}.png"));
    form->addRow(tr("URL Template:"), m_url);
    m_transportWarning = new QLabel(details);
    m_transportWarning->setObjectName(QStringLiteral("XyzTransportWarning"));
    m_transportWarning->setWordWrap(true);
    m_transportWarning->setStyleSheet(QStringLiteral("color: #b26a00;"));
    // Stays hidden until updateTransportWarning has a text to show, so an empty label takes no row
    // in the form.
    m_transportWarning->hide();
    form->addRow(m_transportWarning);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setContentsMargins(0, 0, 0, 0);
    m_minZoom = new QSpinBox(details);
    m_maxZoom = new QSpinBox(details);
    // The spin boxes clamp what loadForm sets, and the next applyForm stores the clamped number: a
    // server loaded with a maximum of 30 shows 25 and is kept as 25.
    m_minZoom->setRange(0, 25);
    m_maxZoom->setRange(0, 25);
    m_minZoom->setValue(0);
    m_maxZoom->setValue(20);
    zoomRow->addWidget(new QLabel(tr("Min:"), details));
    zoomRow->addWidget(m_minZoom);
    zoomRow->addSpacing(12);
    zoomRow->addWidget(new QLabel(tr("Max:"), details));
    zoomRow->addWidget(m_maxZoom);
    zoomRow->addStretch();
    form->addRow(tr("Zoom Levels:"), zoomRow);
    m_attribution = new QLineEdit(details);
    m_attribution->setPlaceholderText(tr("\u00a9 Map Provider"));
    form->addRow(tr("Attribution:"), m_attribution);
    m_attributionLink = new QLineEdit(details);
    m_attributionLink->setObjectName(QStringLiteral("XyzAttributionLink"));
    m_attributionLink->setPlaceholderText(tr("https://... (optional)"));
    form->addRow(tr("Attribution link:"), m_attributionLink);

    auto* auth = new QGroupBox(tr("Authentication (Placeholders / Future)"), details);
    auto* authForm = new QFormLayout(auth);
    m_username = new QLineEdit(auth);
    m_username->setPlaceholderText(tr("Optional username"));
    m_password = new QLineEdit(auth);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Optional password"));
    m_token = new QLineEdit(auth);
    // A token is as secret as a password: never shown in clear.
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(tr("Optional API key or token"));
    authForm->addRow(tr("Username:"), m_username);
    authForm->addRow(tr("Password:"), m_password);
    authForm->addRow(tr("Token:"), m_token);
    // These three fields stay disabled, as the list in handleSelectionChanged leaves them out.
    // loadForm and applyForm still carry their values, so stored credentials survive an edit of
    // the other fields.
    for (QLineEdit* e : {m_username, m_password, m_token})
        e->setEnabled(false);
    form->addRow(auth);

    auto* testRow = new QHBoxLayout;
    m_test = new QPushButton(tr("Test Connection"), details);
    m_status = new QLabel(details);
    m_status->setWordWrap(true);
    testRow->addWidget(m_test);
    testRow->addWidget(m_status, 1);
    form->addRow(testRow);

    // Signals are connected last, after the combo boxes and spin boxes got their initial values,
    // so building the form does not run the change handlers.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &XyzTileServersDialog::handleSelectionChanged);
    connect(m_add, &QPushButton::clicked, this, &XyzTileServersDialog::handleAddServer);
    connect(m_remove, &QPushButton::clicked, this, &XyzTileServersDialog::handleRemoveServer);
    connect(m_moveUp, &QPushButton::clicked, this, &XyzTileServersDialog::handleMoveUp);
    connect(m_moveDown, &QPushButton::clicked, this, &XyzTileServersDialog::handleMoveDown);
    connect(m_defaults, &QPushButton::clicked, this, &XyzTileServersDialog::handleResetToDefaults);
    // textEdited fires for typing but not for setText or clear, so loading a server does not
    // trigger it. The combo, check box and spin box signals below also fire on changes made by
    // code, which is why m_formGuard exists.
    for (QLineEdit* e : {m_name, m_matrixUrl, m_url, m_attribution, m_attributionLink})
        connect(e, &QLineEdit::textEdited, this, &XyzTileServersDialog::handleFormFieldsChanged);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &XyzTileServersDialog::handleFormFieldsChanged);
    connect(m_content, &QComboBox::currentIndexChanged, this, &XyzTileServersDialog::handleFormFieldsChanged);
    connect(m_tms, &QCheckBox::toggled, this, &XyzTileServersDialog::handleFormFieldsChanged);
    connect(m_minZoom, &QSpinBox::valueChanged, this, &XyzTileServersDialog::handleFormFieldsChanged);
    connect(m_maxZoom, &QSpinBox::valueChanged, this, &XyzTileServersDialog::handleFormFieldsChanged);
    connect(m_test, &QPushButton::clicked, this, &XyzTileServersDialog::handleTestConnection);
}

void XyzTileServersDialog::selectRow(int row)
{
    // Normally this emits itemSelectionChanged, and handleSelectionChanged has already set
    // m_currentRow to this row when the call returns. The check below then avoids loading the form
    // twice.
    m_table->selectRow(row);
    // selectRow of the row already current emits nothing: load it anyway.
    if (m_currentRow != row)
        handleSelectionChanged();
}

void XyzTileServersDialog::cancelTest()
{
    // Must come before abort(), which emits finished() during the call. The reply's handler then
    // sees an old generation, schedules the reply for deletion and returns without reporting a
    // failure.
    ++m_testGeneration;
    // The local copy lets m_testReply be cleared first, so code reached from abort() already finds
    // no test running. The Test button is not refreshed here; callers do that through
    // updateButtons.
    QPointer<QNetworkReply> reply = m_testReply;
    m_testReply = nullptr;
    if (reply)
        reply->abort();
    m_status->clear();
}

void XyzTileServersDialog::refreshTable()
{
    // Clearing the selection must not reach handleSelectionChanged here, because its applyForm
    // would write the old form into a row that may now belong to another server.
    const QSignalBlocker block(m_table);
    cancelTest();
    m_table->clearSelection();
    // No row is bound to the form from here on, so applyForm does nothing until a row is chosen.
    // Each caller has to follow up with selectRow, handleSelectionChanged or updateButtons.
    m_currentRow = -1;
    m_table->setRowCount(int(m_servers.size()));
    for (int i = 0; i < m_servers.size(); ++i) {
        m_table->setItem(i, 0, new QTableWidgetItem(m_servers[i].name));
        m_table->setItem(i, 1, new QTableWidgetItem(m_servers[i].url));
    }
}

void XyzTileServersDialog::loadForm(const XyzTileServer& s)
{
    cancelTest();
    // The setters below emit change signals. Without the guard, the first of them would run
    // applyForm, which would copy the previous server's remaining fields over s, itself an element
    // of m_servers, before they were loaded.
    m_formGuard = true;
    m_name->setText(s.name);
    const int modeIndex = m_mode->findData(int(s.mode));
    if (modeIndex >= 0)
        m_mode->setCurrentIndex(modeIndex);
    // TMS indexing applies to Web Mercator servers alone, so a flag stored with another mode shows
    // as unchecked, and applyForm then stores it as false.
    m_tms->setChecked(s.mode == XyzTileServer::web_mercator && s.tms);
    m_content->setCurrentIndex(m_content->findData(int(s.encoding)));
    m_matrixUrl->setText(s.matrixUrl);
    m_url->setText(s.url);
    m_minZoom->setValue(s.minZoom);
    m_maxZoom->setValue(s.maxZoom);
    m_attribution->setText(s.attribution);
    m_attributionLink->setText(s.attributionLink);
    m_username->setText(s.username);
    m_password->setText(s.password);
    m_token->setText(s.token);
    m_status->clear();
    m_formGuard = false;
    // Runs after the guard is released and reads the server in m_servers, not the widgets.
    updateTransportWarning();
}

void XyzTileServersDialog::applyForm()
{
    // Makes the call harmless when no server is bound or the form is half loaded, so handlers can
    // call it without checking first.
    if (!validRow() || m_formGuard)
        return;
    XyzTileServer& s = m_servers[m_currentRow];
    s.name = m_name->text().trimmed();
    s.mode = XyzTileServer::Mode(m_mode->currentData().toInt());
    // findData gives -1 for an encoding that is not in the list, which leaves the combo without a
    // selection. That state is stored as 0, the first item.
    s.encoding = XyzTileServer::Encoding(m_content->currentIndex() < 0 ? 0 : m_content->currentData().toInt());
    s.tms = s.mode == XyzTileServer::web_mercator && m_tms->isChecked();
    s.matrixUrl = m_matrixUrl->text().trimmed();
    s.url = m_url->text().trimmed();
    s.attribution = m_attribution->text().trimmed();
    s.attributionLink = m_attributionLink->text().trimmed();
    s.username = m_username->text().trimmed();
    s.token = m_token->text().trimmed();
    // Unlike the other texts, the password is not trimmed, since leading or trailing spaces can be
    // part of it.
    s.password = m_password->text();
    s.minZoom = m_minZoom->value();
    s.maxZoom = m_maxZoom->value();
    // Silences the table's own signals while its cells change. The view still repaints, because
    // the model behind it is a separate object that keeps emitting.
    const QSignalBlocker block(m_table);
    if (QTableWidgetItem* item = m_table->item(m_currentRow, 0))
        item->setText(s.name);
    if (QTableWidgetItem* item = m_table->item(m_currentRow, 1))
        item->setText(s.url);
    // Has to follow the assignments above, as the warning is computed from the stored server.
    updateTransportWarning();
}

void XyzTileServersDialog::updateTransportWarning()
{
    const QString warning = validRow() ? xyzTileServerTransportWarning(m_servers[m_currentRow]) : QString();
    m_transportWarning->setText(warning);
    m_transportWarning->setVisible(!warning.isEmpty());
}

void XyzTileServersDialog::updateButtons()
{
    // Every state below needs a bound row. The mode is read from the combo box, so the TMS box and
    // the matrix URL field swap as soon as the user changes it.
    const bool row = validRow();
    const int mode = m_mode->currentData().toInt();
    m_tms->setEnabled(row && mode == XyzTileServer::web_mercator);
    m_matrixUrl->setEnabled(row && mode == XyzTileServer::project_crs);
    // m_testReply stays set through both the matrix and the tile request, so a second test cannot
    // be started from the button between the two.
    m_test->setEnabled(row && !m_testReply);
    // The last remaining server cannot be removed with the button: with two servers it is enabled,
    // with one it is not.
    m_remove->setEnabled(row && m_servers.size() >= 2);
    m_moveUp->setEnabled(row && m_currentRow > 0);
    m_moveDown->setEnabled(row && m_currentRow < m_servers.size() - 1);
}

void XyzTileServersDialog::handleSelectionChanged()
{
    // m_currentRow still names the row being left, so its edits are stored there. Moving this
    // below the next assignment would write them into the newly selected server.
    applyForm();
    m_currentRow = m_table->currentRow();
    // The table can keep a current row after its selection is cleared, so currentRow() alone does
    // not prove that something is selected.
    if (!m_table->selectionModel()->hasSelection())
        m_currentRow = -1;
    const QList<QWidget*> fields = {m_name, m_mode, m_content, m_tms, m_matrixUrl, m_url, m_minZoom, m_maxZoom,
                                    m_attribution, m_attributionLink, m_test};
    if (!validRow()) {
        m_currentRow = -1;
        // Resetting the widgets emits the same change signals as loading a server; the guard keeps
        // them from being handled as user edits.
        m_formGuard = true;
        m_mode->setCurrentIndex(0);
        m_content->setCurrentIndex(0);
        m_tms->setChecked(false);
        m_minZoom->setValue(0);
        m_maxZoom->setValue(20);
        for (QLineEdit* e : {m_name, m_matrixUrl, m_url, m_attribution, m_attributionLink, m_username, m_password, m_token})
            e->clear();
        m_status->clear();
        m_formGuard = false;
        updateTransportWarning();
        for (QWidget* w : fields)
            w->setEnabled(false);
    } else {
        loadForm(m_servers[m_currentRow]);
        // Enables everything first; updateButtons at the end then disables again what the mode,
        // the position or a running test rules out.
        for (QWidget* w : fields)
            w->setEnabled(true);
    }
    updateButtons();
}

void XyzTileServersDialog::handleAddServer()
{
    // Stores pending edits while m_currentRow still points at the edited server; refreshTable
    // below drops that link.
    applyForm();
    XyzTileServer s;
    s.id = QStringLiteral("custom_%1").arg(QDateTime::currentMSecsSinceEpoch());
    s.name = tr("New Tile Server");
    // Starts from the first built-in server's URL as a working pattern to edit. first() requires
    // that the built-in list is not empty.
    s.url = builtInXyzTileServers().first().url;
    s.minZoom = 0;
    s.maxZoom = 19;
    m_servers.append(s);
    refreshTable();
    // Selects the appended row, which loads it into the form, so that the name can be focused and
    // overwritten at once.
    selectRow(int(m_servers.size()) - 1);
    m_name->setFocus();
    m_name->selectAll();
}

void XyzTileServersDialog::handleRemoveServer()
{
    if (!validRow())
        return;
    const int r = m_currentRow;
    m_servers.removeAt(r);
    m_currentRow = -1;
    refreshTable();
    // Keeps the selection in place, or moves it up when the last row went. Removing row 2 of three
    // leaves two rows, so min(2, 1) selects row 1; removing row 0 selects the new row 0.
    const int next = std::min(r, int(m_servers.size()) - 1);
    if (next >= 0)
        selectRow(next);
    else
        handleSelectionChanged();
}

void XyzTileServersDialog::handleMoveUp()
{
    if (!validRow() || m_currentRow == 0)
        return;
    // Edits are stored before the swap. Afterwards the same index holds the neighbour, which would
    // receive them instead.
    applyForm();
    const int r = m_currentRow;
    m_servers.swapItemsAt(r, r - 1);
    refreshTable();
    // The selection follows the moved server: from row 2 it is swapped with row 1, and row 1 is
    // selected.
    selectRow(r - 1);
}

void XyzTileServersDialog::handleMoveDown()
{
    if (!validRow() || m_currentRow >= m_servers.size() - 1)
        return;
    applyForm();
    const int r = m_currentRow;
    m_servers.swapItemsAt(r, r + 1);
    refreshTable();
    // Mirrors handleMoveUp: the server moved from row 0 is now in row 1, so row 1 is selected.
    selectRow(r + 1);
}

void XyzTileServersDialog::handleResetToDefaults()
{
    // Replaces the whole working list, custom servers and unsaved edits included, so the form is
    // not applied first. The stored list changes only on OK.
    m_servers = builtInXyzTileServers();
    m_currentRow = -1;
    refreshTable();
    if (!m_servers.isEmpty())
        selectRow(0);
    else
        handleSelectionChanged();
}

void XyzTileServersDialog::handleFormFieldsChanged()
{
    if (m_formGuard)
        return;
    // A running test, or its shown result, refers to the values before this edit, so it is
    // dropped.
    cancelTest();
    if (m_mode->currentData().toInt() == XyzTileServer::project_crs) {
        // Unticking emits toggled, which would enter this handler again before applyForm has run.
        // The tick is not remembered: switching back to Web Mercator leaves TMS off.
        const QSignalBlocker block(m_tms);
        m_tms->setChecked(false);
    }
    applyForm();
    updateButtons();
}

void XyzTileServersDialog::handleTestConnection()
{
    if (!validRow())
        return;
    // Raises the generation before it is read below; reading it first would make this test look
    // superseded from the start.
    cancelTest();
    applyForm();
    // A copy, because the replies arrive later, when the list may have been edited, reordered or
    // reset.
    const XyzTileServer server = m_servers[m_currentRow];
    const quint64 generation = m_testGeneration;
    const QString invalid = validateXyzTileServer(server);
    if (!invalid.isEmpty()) {
        finishTest(invalid, false, generation);
        return;
    }
    // The CRS handed to the constructor wins; the application setting is used when that is blank.
    QString crs = m_projectCrs.trimmed();
    if (crs.isEmpty())
        crs = settings::AppSettings::instance().coordinateReference();
    // A CRS without a parseable EPSG code gives 0. That is accepted for a Web Mercator server
    // whose URL has neither {epsg} nor {crs}, and refused in the other cases.
    const int epsg = qirdata::parseEpsgCode(crs).value_or(0);
    if (epsg <= 0
        && (server.mode == XyzTileServer::project_crs || server.url.contains(QLatin1String("{epsg}"), Qt::CaseInsensitive)
            || server.url.contains(QLatin1String("{crs}"), Qt::CaseInsensitive))) {
        finishTest(tr("Set the project CRS before testing this server."), false, generation);
        return;
    }
    m_status->setStyleSheet(QString::fromLatin1(kRunning));
    if (server.mode == XyzTileServer::web_mercator) {
        // Web Mercator needs no matrix request, as the server entry itself states the tile size.
        fetchTestTile(server, epsg, server.tileSize, generation);
        return;
    }
    // A project-CRS server is tested in two steps: the tile matrix is fetched first, because its
    // tile_size decides which image size the tile request must return.
    const QString matrixUrl = xyzTileMatrixUrl(server, epsg);
    m_status->setText(tr("Fetching matrix: %1").arg(matrixUrl));
    QNetworkReply* reply = m_network->get(makeXyzTileRequest(matrixUrl));
    limitReplyBody(reply, kMaxJsonBodyBytes);
    m_testReply = reply;
    updateButtons();
    connect(reply, &QNetworkReply::finished, this, [this, reply, server, epsg, generation] {
        // Comes before the generation check so that replies of cancelled tests are deleted too.
        reply->deleteLater();
        if (generation != m_testGeneration)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            finishTest(tr("Matrix request failed: %1").arg(reply->errorString()), false, generation);
            return;
        }
        QString error;
        const std::optional<XyzTileMatrix> matrix = parseTileMatrixJson(reply->readAll(), epsg, &error);
        if (!matrix)
            finishTest(error, false, generation);
        else
            fetchTestTile(server, epsg, matrix->tile_size, generation);
    });
}

void XyzTileServersDialog::fetchTestTile(const XyzTileServer& server, int epsg, int expectedSize, quint64 generation)
{
    // Row 0; xyzTileUrl sends it as 2^minZoom - 1 to a TMS server.
    const QString url = xyzTileUrl(server, epsg, server.minZoom, 0, 0);
    m_status->setText(tr("Fetching tile: %1").arg(url));
    QNetworkReply* reply = m_network->get(makeXyzTileRequest(url));
    limitReplyBody(reply, kMaxTileBodyBytes);
    // Replaces the matrix reply, if there was one, so that cancelTest aborts the request now in
    // flight.
    m_testReply = reply;
    updateButtons();
    connect(reply, &QNetworkReply::finished, this, [this, reply, expectedSize, generation] {
        reply->deleteLater();
        if (generation != m_testGeneration)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            finishTest(tr("Tile request failed: %1").arg(reply->errorString()), false, generation);
            return;
        }
        const QImage image = QImage::fromData(reply->readAll());
        // The HTTP status is not enough: the body must decode to an image of exactly the expected
        // size. With 256 expected, a 512 x 512 tile fails, and so does an HTML error page.
        if (!image.isNull() && image.width() == expectedSize && image.height() == expectedSize)
            finishTest(tr("Success: tile decoded (%1 x %1).").arg(expectedSize), true, generation);
        else
            finishTest(tr("Tile response must be a decodable %1 x %1 image.").arg(expectedSize), false, generation);
    });
}

void XyzTileServersDialog::finishTest(const QString& message, bool success, quint64 generation)
{
    // Keeps a superseded test from overwriting the status or releasing the reply of a newer one.
    if (generation != m_testGeneration)
        return;
    // Cleared before updateButtons, which enables the Test button only while no reply is held.
    m_testReply = nullptr;
    m_status->setStyleSheet(QString::fromLatin1(success ? kSuccess : kFailure));
    m_status->setText(message);
    updateButtons();
}

void XyzTileServersDialog::accept()
{
    applyForm();
    // Goes through the list in table order and stops at the first problem, which leaves the dialog
    // open with nothing saved. as_const keeps the loop from detaching the shared list.
    for (const XyzTileServer& s : std::as_const(m_servers)) {
        const QString message = validateXyzTileServer(s);
        if (!message.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, tr("Invalid tile server"), QStringLiteral("%1: %2").arg(s.name, message),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("XyzInvalidServerBox"));
            box.exec();
            return;
        }
    }
    saveXyzTileServers(m_servers);
    QDialog::accept();
}

}  // namespace ui
