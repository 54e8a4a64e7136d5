/*
 * Pins the rules of a tile server definition from text to storage: which definitions validate and
 * with which message, how a tile or matrix address is built, which hosts count as local, and what
 * a request carries. The validation, address and transport tests change copies of a known good
 * definition. The storage tests go through the application settings, which outlive a test, so they
 * clear the stored list first and keep a MemorySecretStore alive while they save and load.
 * Passwords and tokens must end up in that store, with the settings file holding the rest.
 */
#include "mainwindow/MemorySecretStore.h"

#include "maps/tiles/XyzTileServer.h"
#include "settings/AppSettings.h"

#include <QFile>
#include <QNetworkRequest>

#include <gtest/gtest.h>

using ui::XyzTileServer;

namespace {

// Baseline that passes validation with its mode, encoding and zoom range left at their defaults,
// so a case that changes one field is refused for that field.
XyzTileServer validServer()
{
    XyzTileServer s;
    s.id = QStringLiteral("srv");
    s.name = QStringLiteral("Server");
    s.url = QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png");
    return s;
}

settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

// The settings object is shared by the tests in this process. A list left behind by one test would
// be loaded by the next instead of the built-in servers.
void clearStoredList()
{
    io().remove(settings::Scope::Application, QStringLiteral("application/xyzTileServers"));
}

}  // namespace

TEST(XyzTileServer, ValidationReportsTheFirstFailingRule)
{
    // Each change is applied to a fresh baseline. An empty message means the definition must pass.
    struct Case {
        const char* what;
        std::function<void(XyzTileServer&)> change;
        QString message;
    };
    // Cases with two faults fix the order of the checks. The address without any placeholder is
    // reported for {z}, and a blank name hides the ftp address beside it.
    const std::vector<Case> cases = {
        {"valid", [](XyzTileServer&) {}, QString()},
        {"blank id", [](XyzTileServer& s) { s.id = QStringLiteral("  "); },
         QStringLiteral("Tile server ID and name must not be empty.")},
        {"blank name before bad url",
         [](XyzTileServer& s) {
             s.name.clear();
             s.url = QStringLiteral("ftp://x/{z}");
         },
         QStringLiteral("Tile server ID and name must not be empty.")},
        {"ftp url", [](XyzTileServer& s) { s.url = QStringLiteral("ftp://h/{z}/{x}/{y}"); },
         QStringLiteral("Tile URL must be an absolute HTTP or HTTPS URL.")},
        {"relative url", [](XyzTileServer& s) { s.url = QStringLiteral("/tiles/{z}/{x}/{y}.png"); },
         QStringLiteral("Tile URL must be an absolute HTTP or HTTPS URL.")},
        {"missing z first", [](XyzTileServer& s) { s.url = QStringLiteral("https://h/a/b.png"); },
         QStringLiteral("Tile URL must contain {z}.")},
        {"missing y", [](XyzTileServer& s) { s.url = QStringLiteral("https://h/{Z}/{X}.png"); },
         QStringLiteral("Tile URL must contain {y}.")},
        {"upper-case placeholders pass", [](XyzTileServer& s) { s.url = QStringLiteral("HTTPS://h/{Z}/{X}/{Y}.png"); },
         QString()},
        {"max 26", [](XyzTileServer& s) { s.maxZoom = 26; },
         QStringLiteral("Tile zoom range must satisfy 0 <= min <= max <= 25, with a positive tile size.")},
        {"min -1", [](XyzTileServer& s) { s.minZoom = -1; },
         QStringLiteral("Tile zoom range must satisfy 0 <= min <= max <= 25, with a positive tile size.")},
        {"10 to 9",
         [](XyzTileServer& s) {
             // Both values lie within 0 to 25, so only the min <= max part of the rule can refuse
             // them.
             s.minZoom = 10;
             s.maxZoom = 9;
         },
         QStringLiteral("Tile zoom range must satisfy 0 <= min <= max <= 25, with a positive tile size.")},
        {"0 to 25 passes", [](XyzTileServer& s) { s.maxZoom = 25; }, QString()},
        {"ftp matrix in project mode",
         [](XyzTileServer& s) {
             // The same ftp matrix address passes in the next case, where the mode stays Web
             // Mercator; the address is checked in project mode only.
             s.mode = XyzTileServer::project_crs;
             s.matrixUrl = QStringLiteral("ftp://h/m.json");
         },
         QStringLiteral("Tile matrix URL must be an absolute HTTP or HTTPS URL.")},
        {"ftp matrix in web mercator mode passes", [](XyzTileServer& s) { s.matrixUrl = QStringLiteral("ftp://h/m.json"); },
         QString()},
        {"unsupported encoding", [](XyzTileServer& s) { s.encoding = XyzTileServer::unsupported; },
         QStringLiteral("Unknown tile encoding; select a supported tile content type.")},
        {"terrarium in project mode with bad link reports the link",
         [](XyzTileServer& s) {
             // Terrarium with project_crs is a fault by itself, as the next case shows. Expecting
             // the link message here places the link check before the encoding and mode check.
             s.mode = XyzTileServer::project_crs;
             s.encoding = XyzTileServer::terrarium;
             s.attributionLink = QStringLiteral("mailto:x@y");
         },
         QStringLiteral("Attribution link must be an absolute HTTP or HTTPS URL.")},
        {"terrarium in project mode",
         [](XyzTileServer& s) {
             s.mode = XyzTileServer::project_crs;
             s.encoding = XyzTileServer::terrarium;
         },
         QStringLiteral("Terrarium elevation tiles require Web Mercator XYZ mode.")},
    };
    for (const Case& c : cases) {
        XyzTileServer s = validServer();
        c.change(s);
        // QString compares a null and an empty string as equal, so QString() matches either form
        // of "no message".
        EXPECT_EQ(ui::validateXyzTileServer(s), c.message) << c.what;
    }
    for (const XyzTileServer& builtIn : ui::builtInXyzTileServers())
        EXPECT_TRUE(ui::validateXyzTileServer(builtIn).isEmpty()) << qPrintable(builtIn.id);
}

TEST(XyzTileServer, TileAndMatrixAddresses)
{
    XyzTileServer s = validServer();
    // Surrounding blanks, mixed case, a repeated {Y}/{y} and both names of the CRS code are
    // covered in one address.
    s.url = QStringLiteral("  https://h/{EPSG}/{Z}/{x}/{Y}/{y}.png?crs={crs}  ");
    // The arguments after the server are EPSG code, zoom, column and row: zoom 3, column 5, row 2
    // gives 3/5/2, with the row written twice.
    EXPECT_EQ(ui::xyzTileUrl(s, 28356, 3, 5, 2), QStringLiteral("https://h/28356/3/5/2/2.png?crs=28356"));
    // Without a code the CRS placeholders stay.
    EXPECT_EQ(ui::xyzTileUrl(s, 0, 3, 5, 2), QStringLiteral("https://h/{EPSG}/3/5/2/2.png?crs={crs}"));

    s.url = QStringLiteral("https://h/{z}/{x}/{y}.png");
    // TMS counts rows from the bottom: at zoom 3 there are 8 rows, so row 0 becomes 8 - 1 - 0 = 7.
    s.tms = true;
    EXPECT_EQ(ui::xyzTileUrl(s, 0, 3, 1, 0), QStringLiteral("https://h/3/1/7.png"));
    // The tms flag is still set, but project_crs ignores it and row 0 stays 0.
    s.mode = XyzTileServer::project_crs;
    EXPECT_EQ(ui::xyzTileUrl(s, 0, 3, 1, 0), QStringLiteral("https://h/3/1/0.png"));

    const XyzTileServer localCrs = ui::builtInXyzTileServers().at(1);
    XyzTileServer derived = localCrs;
    // With no matrix address the function derives one from scheme, host and port of the tile
    // address, followed by /tile_matrix/<code>.json.
    derived.matrixUrl.clear();
    EXPECT_EQ(ui::xyzTileMatrixUrl(derived, 28356), QStringLiteral("http://127.0.0.1:8080/tile_matrix/28356.json"));
    // Unlike in a tile address, code 0 is written out here and not left as a placeholder.
    EXPECT_EQ(ui::xyzTileMatrixUrl(derived, 0), QStringLiteral("http://127.0.0.1:8080/tile_matrix/0.json"));
    EXPECT_EQ(ui::xyzTileMatrixUrl(localCrs, 28356), QStringLiteral("http://127.0.0.1:8080/tile_matrix/28356.json"));
    // The path, query and fragment are dropped, while port 8443 has to survive.
    derived.url = QStringLiteral("https://maps.example.org:8443/maps/{z}/{x}/{y}.png?key=1#f");
    EXPECT_EQ(ui::xyzTileMatrixUrl(derived, 28356), QStringLiteral("https://maps.example.org:8443/tile_matrix/28356.json"));
}

TEST(XyzTileServer, LocalServersAndPlainHttpWarnings)
{
    struct Case {
        QString url;
        bool local;
        bool warned;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("http://127.0.0.1:8080/tiles/{z}/{x}/{y}.png"), true, false},
        {QStringLiteral("http://LOCALHOST/x/{z}/{x}/{y}.png"), true, false},
        {QStringLiteral("http://[::1]:81/{z}/{x}/{y}.png"), true, false},
        {QStringLiteral("http://127.4.5.6/{z}/{x}/{y}.png"), true, false},
        // A public host is not made local by its path.
        {QStringLiteral("http://tiles.example.org/Tiles/{z}/{x}/{y}.png"), false, true},
        {QStringLiteral("https://tiles.example.org/tiles/{z}/{x}/{y}.png"), false, false},
        {QStringLiteral("http://192.168.1.20/{z}/{x}/{y}.png"), false, true},
    };
    for (const Case& c : cases) {
        XyzTileServer s = validServer();
        s.url = c.url;
        EXPECT_EQ(ui::isLocalXyzTileServer(s, 28356), c.local) << qPrintable(c.url);
        EXPECT_EQ(!ui::xyzTileServerTransportWarning(s).isEmpty(), c.warned) << qPrintable(c.url);
        EXPECT_TRUE(ui::validateXyzTileServer(s).isEmpty()) << "accepted, with a warning only";
    }
}

TEST(XyzTileServer, RequestsCarryNoCredentialsAndStayOnTheirOrigin)
{
    const QNetworkRequest request = ui::makeXyzTileRequest(QStringLiteral("https://h/1/2/3.png"));
    // Attributes are stored as QVariant, so the enum values are compared as integers.
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              int(QNetworkRequest::SameOriginRedirectPolicy));
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
    // Milliseconds, thus 15 seconds without progress before Qt aborts the transfer.
    EXPECT_EQ(request.transferTimeout(), 15000);
    // The whole list is compared, so any added header, an Authorization or a Cookie for instance,
    // fails the test.
    EXPECT_EQ(request.rawHeaderList(), QList<QByteArray>{"User-Agent"});
}

TEST(XyzTileServer, ListRoundTripKeepsSecretsOutOfTheSettingsFile)
{
    // Neither save nor load is handed this object, yet the secrets land in it, so it must exist
    // before the first save and live until the last load.
    shelltest::MemorySecretStore secrets;
    clearStoredList();
    XyzTileServer a = validServer();
    a.id = QStringLiteral("custom_1");
    a.username = QStringLiteral("surveyor");
    a.password = QStringLiteral("pa55-word-xyz");
    a.token = QStringLiteral("tok-123456789");
    a.tms = true;
    a.minZoom = 2;
    a.maxZoom = 17;
    // A blank id cannot name a settings group. Being third in the list, this entry is expected
    // back as "server3".
    XyzTileServer blank = validServer();
    blank.id = QStringLiteral("  ");
    blank.mode = XyzTileServer::project_crs;
    blank.matrixUrl = QStringLiteral("http://127.0.0.1:9/tile_matrix/{epsg}.json");
    XyzTileServer unsupported = validServer();
    unsupported.id = QStringLiteral("third");
    unsupported.encoding = XyzTileServer::unsupported;
    ui::saveXyzTileServers({a, validServer(), blank});
    ASSERT_TRUE(io().flush());

    // The raw bytes of the file are searched, so a secret in plain text is found under whatever
    // key it was written.
    QFile ini(io().applicationFilePath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_FALSE(text.contains("pa55-word-xyz"));
    EXPECT_FALSE(text.contains("tok-123456789"));
    // The user name is no secret. Finding it also proves that the file holds this list, without
    // which the two checks above would pass on an empty file.
    EXPECT_TRUE(text.contains("surveyor"));

    const QList<XyzTileServer> loaded = ui::loadXyzTileServers();
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0].password, a.password);
    EXPECT_EQ(loaded[0].token, a.token);
    EXPECT_EQ(loaded[0].username, a.username);
    EXPECT_TRUE(loaded[0].tms);
    EXPECT_EQ(loaded[0].minZoom, 2);
    EXPECT_EQ(loaded[0].maxZoom, 17);
    EXPECT_EQ(loaded[2].id, QStringLiteral("server3"));
    EXPECT_EQ(loaded[2].mode, XyzTileServer::project_crs);

    // Case rules of stored values.
    const QString p = QStringLiteral("application/xyzTileServers/server3/");
    // The mode is matched without regard to case, but the encoding is not: "Image" loads as
    // unsupported, so validation reports it instead of a silent fallback.
    io().setValue(settings::Scope::Application, p + QStringLiteral("mode"), QStringLiteral("PROJECT_CRS"));
    io().setValue(settings::Scope::Application, p + QStringLiteral("encoding"), QStringLiteral("Image"));
    const XyzTileServer third = ui::loadXyzTileServers().at(2);
    EXPECT_EQ(third.mode, XyzTileServer::project_crs);
    EXPECT_EQ(third.encoding, XyzTileServer::unsupported);
    EXPECT_EQ(ui::validateXyzTileServer(third), QStringLiteral("Unknown tile encoding; select a supported tile content type."));
}

TEST(XyzTileServer, PlainSecretFoundInSettingsMovesIntoTheStore)
{
    shelltest::MemorySecretStore secrets;
    clearStoredList();
    const QString p = QStringLiteral("application/xyzTileServers/old/");
    const auto app = settings::Scope::Application;
    // The list key holds the ids, and the values of a server lie below it under its id. No name is
    // stored, and the entry still loads.
    io().setValue(app, QStringLiteral("application/xyzTileServers"), QStringList{QStringLiteral("old")});
    io().setValue(app, p + QStringLiteral("url"), QStringLiteral("https://h/{z}/{x}/{y}.png"));
    io().setValue(app, p + QStringLiteral("token"), QStringLiteral("legacy-token"));
    ASSERT_TRUE(io().flush());

    const QList<XyzTileServer> loaded = ui::loadXyzTileServers();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].token, QStringLiteral("legacy-token"));
    // The store uses the full settings path as its key, so equal field names of different servers
    // stay apart.
    EXPECT_EQ(secrets.values.value(p + QStringLiteral("token")), QStringLiteral("legacy-token"));
    EXPECT_FALSE(io().contains(app, p + QStringLiteral("token")));
    // The removal must be written out before the file is read, or the old token would still be on
    // disk.
    ASSERT_TRUE(io().flush());
    QFile ini(io().applicationFilePath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("legacy-token"));
    // The plain value is gone from the settings by now, so this second load can get the token from
    // the store alone.
    EXPECT_EQ(ui::loadXyzTileServers().at(0).token, QStringLiteral("legacy-token"));
}

TEST(XyzTileServer, FallbacksToBuiltInsAndBuiltInLinks)
{
    shelltest::MemorySecretStore secrets;
    const auto app = settings::Scope::Application;
    const auto ids = [](const QList<XyzTileServer>& list) {
        QStringList out;
        for (const XyzTileServer& s : list)
            out << s.id;
        return out;
    };
    // The order counts too: other tests take the built-in servers by index.
    const QStringList builtIns = {QStringLiteral("osm_standard"), QStringLiteral("local_project_crs"),
                                  QStringLiteral("local_web_mercator"), QStringLiteral("aws_terrarium")};
    clearStoredList();
    EXPECT_EQ(ids(ui::loadXyzTileServers()), builtIns);
    // Saving an empty list has the same effect as having stored nothing.
    ui::saveXyzTileServers({});
    EXPECT_EQ(ids(ui::loadXyzTileServers()), builtIns);
    // A blank id and an id without a stored address are both dropped; with no entry left, the
    // built-in list takes over.
    io().setValue(app, QStringLiteral("application/xyzTileServers"), QStringList{QStringLiteral(" "), QStringLiteral("nourl")});
    EXPECT_EQ(ids(ui::loadXyzTileServers()), builtIns);

    const XyzTileServer osm = ui::builtInXyzTileServers().at(0);
    const QString p = QStringLiteral("application/xyzTileServers/osm_standard/");
    io().setValue(app, QStringLiteral("application/xyzTileServers"), QStringList{QStringLiteral("osm_standard")});
    io().setValue(app, p + QStringLiteral("url"), osm.url);
    // A missing link is filled in from the built-in server while id and address both match it.
    // With another address the link stays empty, since the attribution would belong to a different
    // provider.
    io().remove(app, p + QStringLiteral("attributionLink"));
    EXPECT_EQ(ui::loadXyzTileServers().at(0).attributionLink, osm.attributionLink);
    io().setValue(app, p + QStringLiteral("url"), QStringLiteral("https://other/{z}/{x}/{y}.png"));
    EXPECT_TRUE(ui::loadXyzTileServers().at(0).attributionLink.isEmpty());
    io().setValue(app, p + QStringLiteral("url"), osm.url);
    // A key that is present but empty differs from a missing one: the link was cleared on purpose
    // and stays empty.
    io().setValue(app, p + QStringLiteral("attributionLink"), QString());
    EXPECT_TRUE(ui::loadXyzTileServers().at(0).attributionLink.isEmpty());
    clearStoredList();
}
