/*
 * Drives the tile server dialog through its widgets, as a user would, and compares its working
 * list with what the settings hold. The fixture stores the four built-in servers followed by one
 * that points at a loopback server, so rows 0 to 4 are known when a test opens the dialog. Edits
 * show up in servers() at once, but loadXyzTileServers() must not see them until accept()
 * succeeds. The connection test runs asynchronously against the loopback server, and its progress
 * is read from the status label.
 */
#include "mainwindow/MemorySecretStore.h"
#include "TileTestSupport.h"

#include "common/Screenshot.h"

#include "maps/tiles/widgets/XyzTileServersDialog.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace tiletest;
using ui::XyzTileServer;
using ui::XyzTileServersDialog;

namespace {

settings::SettingsIO& settingsIo()
{
    return settings::AppSettings::instance().io();
}

// Finds a button by its exact caption and returns null when there is none, so changing a caption
// in the dialog means changing it here as well.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// A placeholder text remains set while the field has content, so this finds filled fields too. The
// first field whose placeholder begins with the given text wins.
QLineEdit* edit(QWidget* dialog, const QString& placeholderStart)
{
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) {
        if (e->placeholderText().startsWith(placeholderStart))
            return e;
    }
    return nullptr;
}

// The status label has no object name to search for. It is recognised as the unnamed, word-wrapped
// label that shares its parent with the test button; labels with a name, such as
// XyzTransportWarning, are passed over.
QLabel* statusLine(QWidget* dialog)
{
    QPushButton* test = button(dialog, QStringLiteral("Test Connection"));
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        if (l->wordWrap() && l->parentWidget() == test->parentWidget() && l->objectName().isEmpty())
            return l;
    }
    return nullptr;
}

// Sends key events instead of calling setText(), because setText() does not emit textEdited and a
// dialog listening to that signal would miss the change.
void typeInto(QLineEdit* e, const QString& text)
{
    // Without the selection, Delete would remove at most one character and the new text would join
    // the old.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

QStringList names(const QList<XyzTileServer>& list)
{
    QStringList out;
    for (const XyzTileServer& s : list)
        out << s.name;
    return out;
}

class TileServersDialog : public TileTest {
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        // Starts from no stored list, whatever an earlier test saved.
        settingsIo().remove(settings::Scope::Application, QStringLiteral("application/xyzTileServers"));
        XyzTileServer custom = serverFor(server, QStringLiteral("custom_survey"));
        custom.name = QStringLiteral("Survey basemap (loopback)");
        custom.attribution = QStringLiteral("Survey tiles");
        custom.token = QStringLiteral("kept-secret");
        // The built-in servers come first, which puts the loopback server in row 4.
        QList<XyzTileServer> list = ui::builtInXyzTileServers();
        list.append(custom);
        ui::saveXyzTileServers(list);
    }

    // As a member it exists before SetUp() saves the token and is still there when the test loads
    // it again.
    shelltest::MemorySecretStore secrets;
    TileTestServer server;
};

TEST_F(TileServersDialog, AddEditReorderDeleteAndSaveOnlyOnOk)
{
    auto dialog = std::make_unique<XyzTileServersDialog>(nullptr, QStringLiteral("EPSG:28356"));
    dialog->show();
    auto* table = dialog->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    // Four built-in servers plus the one from SetUp().
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(edit(dialog.get(), QStringLiteral("e.g. OpenStreetMap"))->text(), QStringLiteral("OpenStreetMap Standard"));
    // The token is shown masked and cannot be edited.
    table->selectRow(4);
    QLineEdit* token = edit(dialog.get(), QStringLiteral("Optional API key"));
    // text() returns the real content even in Password mode; only the display is masked.
    EXPECT_EQ(token->text(), QStringLiteral("kept-secret"));
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(token->isEnabled());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("tile-servers-dialog"));

    QTest::mouseClick(button(dialog.get(), QStringLiteral("Add")), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 6);
    EXPECT_EQ(table->currentRow(), 5);
    QLineEdit* name = edit(dialog.get(), QStringLiteral("e.g. OpenStreetMap"));
    EXPECT_EQ(name->text(), QStringLiteral("New Tile Server"));
    // The id is generated by the dialog; the tests rely on its prefix alone.
    EXPECT_TRUE(dialog->servers().last().id.startsWith(QLatin1String("custom_")));
    typeInto(name, QStringLiteral("Field camp tiles"));
    // A public host over plain HTTP, which is valid but has to raise the warning. The https
    // address typed further down has to hide it again.
    typeInto(edit(dialog.get(), QStringLiteral("http://.../")), QStringLiteral("http://tiles.example.org/{z}/{x}/{y}.png"));
    EXPECT_EQ(table->item(5, 0)->text(), QStringLiteral("Field camp tiles"));
    EXPECT_EQ(dialog->servers().last().url, QStringLiteral("http://tiles.example.org/{z}/{x}/{y}.png"));
    auto* warning = dialog->findChild<QLabel*>(QStringLiteral("XyzTransportWarning"));
    EXPECT_TRUE(warning->isVisibleTo(dialog.get()));
    EXPECT_TRUE(warning->text().contains(QLatin1String("plain HTTP")));
    typeInto(edit(dialog.get(), QStringLiteral("http://.../")), QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png"));
    EXPECT_FALSE(warning->isVisibleTo(dialog.get()));

    // Project-CRS mode clears and disables the TMS box and enables the matrix address.
    auto* tms = dialog->findChild<QCheckBox*>();
    // Ticked first, so that the clearing by the mode change can be observed.
    tms->setChecked(true);
    // Combo boxes are taken in child order: the first selects the mode, with index 0 for Web
    // Mercator and 1 for project CRS.
    auto* mode = dialog->findChildren<QComboBox*>().at(0);
    mode->setCurrentIndex(1);
    EXPECT_FALSE(tms->isChecked());
    EXPECT_FALSE(tms->isEnabled());
    EXPECT_TRUE(edit(dialog.get(), QStringLiteral("e.g. http://<host>"))->isEnabled());
    mode->setCurrentIndex(0);

    // The selection follows the moved entry: row 5 becomes row 4 and the survey server slides down
    // to 5.
    QTest::mouseClick(button(dialog.get(), QStringLiteral("Move Up")), Qt::LeftButton);
    EXPECT_EQ(table->currentRow(), 4);
    EXPECT_EQ(dialog->servers().at(4).name, QStringLiteral("Field camp tiles"));
    EXPECT_EQ(dialog->servers().at(5).name, QStringLiteral("Survey basemap (loopback)"));
    table->selectRow(0);
    EXPECT_FALSE(button(dialog.get(), QStringLiteral("Move Up"))->isEnabled());
    // Moves OpenStreetMap from row 0 to 1, so the Remove below takes that entry away. The
    // selection then stays on row 1, now held by the server that moved up.
    QTest::mouseClick(button(dialog.get(), QStringLiteral("Move Down")), Qt::LeftButton);
    EXPECT_EQ(dialog->servers().at(1).name, QStringLiteral("OpenStreetMap Standard"));
    EXPECT_EQ(table->currentRow(), 1);
    QTest::mouseClick(button(dialog.get(), QStringLiteral("Remove")), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(names(dialog->servers()),
              (QStringList{QStringLiteral("Local Tile Server (Project CRS)"), QStringLiteral("Local Tile Server (Web Mercator)"),
                           QStringLiteral("AWS Terrain (Terrarium elevation)"), QStringLiteral("Field camp tiles"),
                           QStringLiteral("Survey basemap (loopback)")}));

    // Nothing reached the settings yet.
    EXPECT_EQ(ui::loadXyzTileServers().size(), 5);
    // Six entries less one are five again, the same number as stored, so the count proves little.
    // The first id tells the lists apart, since the edited one no longer contains osm_standard.
    EXPECT_EQ(ui::loadXyzTileServers().first().id, QStringLiteral("osm_standard"));

    // An invalid definition blocks OK with a warning box.
    table->selectRow(3);
    typeInto(edit(dialog.get(), QStringLiteral("http://.../")), QStringLiteral("https://tiles.example.org/{z}/{x}.png"));
    QString boxText;
    // The message box runs its own event loop inside accept(). The timer is queued beforehand and
    // fires in that loop to close the box; otherwise accept() would not return.
    QTimer::singleShot(0, [&] {
        // With no message box open, boxText stays empty and the comparison below fails.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->accept();
        }
    });
    dialog->accept();
    EXPECT_EQ(boxText, QStringLiteral("Field camp tiles: Tile URL must contain {y}."));
    // The refused accept() leaves the dialog's result at its initial value and the stored list as
    // it was.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(ui::loadXyzTileServers().first().id, QStringLiteral("osm_standard"));

    typeInto(edit(dialog.get(), QStringLiteral("http://.../")), QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png"));
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const QList<XyzTileServer> saved = ui::loadXyzTileServers();
    EXPECT_EQ(names(saved), names(dialog->servers()));
    // The token cannot be edited in the dialog, yet it must pass through its working list and the
    // save unharmed.
    EXPECT_EQ(saved.last().token, QStringLiteral("kept-secret"));
}

TEST_F(TileServersDialog, CancelAndDefaultsDropEdits)
{
    {
        // Three different counts keep the outcomes apart: Add makes six entries, Defaults four,
        // and the stored list must still have five after the cancel.
        XyzTileServersDialog dialog(nullptr, QStringLiteral("EPSG:28356"));
        QTest::mouseClick(button(&dialog, QStringLiteral("Add")), Qt::LeftButton);
        QTest::mouseClick(button(&dialog, QStringLiteral("Defaults")), Qt::LeftButton);
        EXPECT_EQ(dialog.servers().size(), 4);
        dialog.reject();
    }
    EXPECT_EQ(ui::loadXyzTileServers().size(), 5);
}

TEST_F(TileServersDialog, ConnectionTestAgainstTheLoopbackServer)
{
    server.handler = [](const Request& r) {
        Response response;
        if (r.path() == QLatin1String("/tile_matrix/28356.json")) {
            response.body = R"({"crs": 28356, "origin": [400000, 7100000], "root_extent": [400000, 6900000, 600000, 7100000],
                "world_size": 204800, "tile_size": 512, "y_axis": "xyz"})";
        } else if (r.path().startsWith(QLatin1String("/crs/28356/3/0/0.png"))) {
            response.body = pictureTile(3, 0, 0, 512);
        } else if (r.path().startsWith(QLatin1String("/broken/"))) {
            // The request itself succeeds here, so the failure has to come from decoding the body.
            response.body = "<html>not a tile</html>";
        } else {
            response = TileTestServer::defaultResponse(r);
        }
        return response;
    };
    auto dialog = std::make_unique<XyzTileServersDialog>(nullptr, QStringLiteral("EPSG:28356"));
    dialog->show();
    auto* table = dialog->findChild<QTableWidget*>();
    table->selectRow(4);
    QLabel* status = statusLine(dialog.get());
    ASSERT_NE(status, nullptr);
    QPushButton* test = button(dialog.get(), QStringLiteral("Test Connection"));
    QTest::mouseClick(test, Qt::LeftButton);
    // The first status text is set during the click, before any reply can arrive, and the button
    // stays disabled while the test runs.
    EXPECT_TRUE(status->text().startsWith(QLatin1String("Fetching tile: ")));
    EXPECT_FALSE(test->isEnabled());
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QLatin1String("Success")); }));
    EXPECT_EQ(status->text(), QStringLiteral("Success: tile decoded (256 x 256)."));
    EXPECT_EQ(status->styleSheet(), QStringLiteral("color: #2e7d32;"));
    EXPECT_TRUE(test->isEnabled());
    EXPECT_EQ(server.countPath(QStringLiteral("/tiles/0/0/0.png")), 1);
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("tile-servers-dialog-tested"));

    // A project-CRS server: the matrix first, then a tile of the matrix's size.
    QTest::mouseClick(button(dialog.get(), QStringLiteral("Add")), Qt::LeftButton);
    // The mode is switched before the addresses are typed, because the matrix field is enabled in
    // project-CRS mode and a disabled field takes no keys.
    dialog->findChildren<QComboBox*>().at(0)->setCurrentIndex(1);
    typeInto(edit(dialog.get(), QStringLiteral("http://.../")), server.base() + QStringLiteral("/crs/{epsg}/{z}/{x}/{y}.png"));
    typeInto(edit(dialog.get(), QStringLiteral("e.g. http://<host>")), server.base() + QStringLiteral("/tile_matrix/{epsg}.json"));
    auto* minZoom = dialog->findChildren<QSpinBox*>().at(0);
    // The tested tile is column 0, row 0 at the minimum zoom, so 3 leads to /3/0/0.png, the one
    // CRS tile the handler draws.
    minZoom->setValue(3);
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_TRUE(status->text().startsWith(QLatin1String("Fetching matrix: ")));
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QLatin1String("Success")); }));
    // The expected size comes from the matrix, whose tile_size is 512, and not from the 256 used
    // for Web Mercator.
    EXPECT_EQ(status->text(), QStringLiteral("Success: tile decoded (512 x 512)."));

    // Failures in red.
    typeInto(edit(dialog.get(), QStringLiteral("http://.../")), server.base() + QStringLiteral("/broken/{z}/{x}/{y}.png"));
    // Back in Web Mercator there is no matrix step and the tile must be 256 x 256.
    dialog->findChildren<QComboBox*>().at(0)->setCurrentIndex(0);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(QLatin1String("Tile response")); }));
    EXPECT_EQ(status->text(), QStringLiteral("Tile response must be a decodable 256 x 256 image."));
    EXPECT_EQ(status->styleSheet(), QStringLiteral("color: #c62828;"));

    XyzTileServersDialog noCrs(nullptr, QString());
    settings::AppSettings::instance().io().remove(settings::Scope::Project, QStringLiteral("project/coordinateReference"));
    // Row 1 is the built-in project-CRS server, which cannot be tested without a CRS code.
    noCrs.findChild<QTableWidget*>()->selectRow(1);
    // The project setting may still supply a CRS although the dialog was given none. The click is
    // made only when it does not, as the message would differ otherwise.
    if (settings::AppSettings::instance().coordinateReference().isEmpty()) {
        QTest::mouseClick(button(&noCrs, QStringLiteral("Test Connection")), Qt::LeftButton);
        EXPECT_EQ(statusLine(&noCrs)->text(), QStringLiteral("Set the project CRS before testing this server."));
    }
}

}  // namespace
