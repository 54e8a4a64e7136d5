/*
 * Pins the JSON form of a drilling configuration from both sides: what writeConfigurationJson
 * emits, and what readConfigurationJson accepts, refuses and reports. The helpers start from an
 * object the writer itself produced, and the refusal table then spoils one or two keys of it, so a
 * failing row points at those keys. Paths are absolute in memory and relative to a base folder in
 * JSON, so writer and reader must be given the same base.
 */
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingJson.h"

#include "DrillingFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace core::drilling;

namespace {

// Expected relative paths depend on its depth: two levels, so a file elsewhere needs "../../" to
// get back to the root.
const QString kBase = QStringLiteral("/projects/north");

// Goes through the writer instead of being built by hand, so a test that changes one key starts
// from the full key set.
QJsonObject defaultObject()
{
    return writeConfigurationJson(Configuration(), kBase);
}

// insert replaces the value under an existing key, so the empty sources array becomes an array of
// this one object and the other keys stay.
QJsonObject withSource(const QJsonObject& source)
{
    QJsonObject o = defaultObject();
    o.insert(QStringLiteral("sources"), QJsonArray{source});
    return o;
}

// Writes a whole configuration and cuts out its single source, so the path has already been made
// relative to the base, as it would be in a saved file.
QJsonObject collarObject()
{
    Configuration c;
    c.sources.append(drilltest::collarSource(kBase + QStringLiteral("/data/collars.csv")));
    return writeConfigurationJson(c, kBase).value(QStringLiteral("sources")).toArray().at(0).toObject();
}

}  // namespace

TEST(DrillingJson, DefaultConfigurationWritesAllKeysAndReadsBackEqual)
{
    const QJsonObject o = defaultObject();
    // A key added to or dropped from the writer fails here. The reader needs the same change,
    // since it refuses keys it does not know.
    EXPECT_EQ(o.size(), 27);
    EXPECT_EQ(o.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_TRUE(o.value(QStringLiteral("sources")).toArray().isEmpty());
    // Alpha comes first: ff is opaque, then 00, 80 and 80 are red, green and blue.
    EXPECT_EQ(o.value(QStringLiteral("colour")).toString(), QStringLiteral("#ff008080"));

    Configuration read;
    // Both outputs start with values a good read must replace: foreground goes back to its
    // default, and the old message is cleared on success.
    read.foreground = 5;
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(readConfigurationJson(o, kBase, &read, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(read, Configuration());
}

TEST(DrillingJson, FullConfigurationRoundTripsThroughTextWithRelativePaths)
{
    Configuration c;
    c.sources.append(drilltest::collarSource(kBase + QStringLiteral("/data/collars.csv")));
    Source log = drilltest::intervalLogSource(kBase + QStringLiteral("/logs/assay.txt"),
                                              {drilltest::channel(QStringLiteral("Cu")),
                                               drilltest::channel(QStringLiteral("Lith"), false)});
    log.delimiter = QLatin1Char('\t');
    log.headerRow = 3;
    log.dipConvention = DipConvention::FromVertical;
    log.channels[0].borderColour = QColor(10, 20, 30, 40);
    log.channels[0].style = ChannelStyle::RightCurve;
    c.sources.append(log);
    c.elevationPolicy = ElevationPolicy::Terrain;
    c.terrainPath = QStringLiteral("/elsewhere/dem.tif");
    c.dataFilterChannels = {QStringLiteral("cu\n%")};
    c.colour = QColor(255, 0, 0, 128);

    const QJsonObject o = writeConfigurationJson(c, kBase);
    const QJsonObject source = o.value(QStringLiteral("sources")).toArray().at(1).toObject();
    EXPECT_EQ(source.size(), 10);
    EXPECT_EQ(source.value(QStringLiteral("path")).toString(), QStringLiteral("logs/assay.txt"));
    EXPECT_EQ(source.value(QStringLiteral("channels")).toArray().at(0).toObject().size(), 16);
    // A file outside the base is stored relative as well: two steps up from /projects/north reach
    // the root, then elsewhere/dem.tif follows.
    EXPECT_EQ(o.value(QStringLiteral("terrainPath")).toString(), QStringLiteral("../../elsewhere/dem.tif"));
    // 128 is hexadecimal 80 and leads the string, so the transparency is kept.
    EXPECT_EQ(o.value(QStringLiteral("colour")).toString(), QStringLiteral("#80ff0000"));

    // Passing through text, not just the object, checks the escapes too: the tab delimiter and the
    // line break in the filter key must come back as they were.
    const QJsonObject reparsed = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    Configuration read;
    QString error;
    ASSERT_TRUE(readConfigurationJson(reparsed, kBase, &read, &error)) << error.toStdString();
    // c holds absolute paths, so equality also shows that the reader undid the relative form.
    EXPECT_EQ(read, c);
}

// The rows expect exact messages, so those with two faults also pin which check comes first.
TEST(DrillingJson, ReaderRefusesBadObjectsWithOneMessageAndLeavesTheDestination)
{
    struct Case {
        const char* name;
        QJsonObject object;
        const char* message;
    };
    // Overrides one top-level key; a key the writer does not emit, such as comment, is added
    // instead.
    const auto top = [](const char* key, const QJsonValue& value) {
        QJsonObject o = defaultObject();
        o.insert(QLatin1String(key), value);
        return o;
    };
    const auto src = [](const char* key, const QJsonValue& value) {
        QJsonObject s = collarObject();
        if (value.isUndefined())
            s.remove(QLatin1String(key));
        else
            s.insert(QLatin1String(key), value);
        return withSource(s);
    };
    // foreground has the wrong type and searchMode an unknown name. The message expected is the
    // one on searchMode, so that check must win.
    QJsonObject stringForegroundAndBadMode = top("foreground", QStringLiteral("100"));
    stringForegroundAndBadMode.insert(QStringLiteral("searchMode"), QStringLiteral("nearest"));
    // The unknown key must be reported although version 2 is unsupported too.
    QJsonObject commentAndBadVersion = top("comment", QStringLiteral("x"));
    commentAndBadVersion.insert(QStringLiteral("version"), 2);
    QJsonObject badChannelStyle = collarObject();
    QJsonObject channel;
    channel.insert(QStringLiteral("style"), QStringLiteral("Colour"));
    badChannelStyle.insert(QStringLiteral("channels"), QJsonArray{channel});
    // toObject returns a copy, so the changed mapping has to be inserted back or the source would
    // keep its old fields.
    QJsonObject numberMapping = collarObject();
    QJsonObject fields = numberMapping.value(QStringLiteral("fields")).toObject();
    fields.insert(QStringLiteral("rl"), 3);
    numberMapping.insert(QStringLiteral("fields"), fields);

    // A colour name that cannot be parsed has no message of its own; it comes back with the one on
    // distances and marker size. A header row of 2.5 is refused, not cut down to 2.
    const Case cases[] = {
        {"unknown top-level key before version", commentAndBadVersion, "Configuration: unknown key comment"},
        {"version as string", top("version", QStringLiteral("1")),
         "Unsupported or missing drilling JSON version (expected 1)."},
        {"version 2", top("version", 2), "Unsupported or missing drilling JSON version (expected 1)."},
        {"sources null", top("sources", QJsonValue(QJsonValue::Null)), "sources must be an array."},
        {"filters not an array", top("dataFilterChannels", QStringLiteral("cu")), "dataFilterChannels must be an array."},
        {"empty filter entry", top("dataFilterChannels", QJsonArray{QStringLiteral("a"), QString()}),
         "dataFilterChannels entries must be nonempty channel keys."},
        {"number filter entry", top("dataFilterChannels", QJsonArray{1}),
         "dataFilterChannels entries must be nonempty channel keys."},
        {"foreground as string", top("foreground", QStringLiteral("100")), "foreground: expected finite number."},
        {"string foreground and bad mode", stringForegroundAndBadMode, "Unknown searchMode."},
        {"flag as number", top("showMap", 1), "showMap: expected boolean."},
        {"unknown policy", top("elevationPolicy", QStringLiteral("File")), "Unknown elevationPolicy."},
        {"unknown colour name", top("colour", QStringLiteral("no-such-colour")),
         "Display distances must be finite and nonnegative; marker size must be positive."},
        {"source not an object", top("sources", QJsonArray{1}), "Each source must be an object."},
        {"unknown source key", src("comment", QStringLiteral("x")), "Source: unknown key comment"},
        {"missing role", src("role", QJsonValue()), "Unknown or missing source role."},
        {"empty delimiter", src("delimiter", QString()), "delimiter must be one character."},
        {"two-character delimiter", src("delimiter", QStringLiteral(",;")), "delimiter must be one character."},
        {"header row 2.5", src("headerRow", 2.5), "headerRow must be a positive integer."},
        {"header row 0", src("headerRow", 0), "headerRow must be a positive integer."},
        {"dip convention", src("dipConvention", QStringLiteral("up")), "Unknown dipConvention."},
        {"fields missing", src("fields", QJsonValue()), "Source fields must be an object."},
        {"mapping as number", withSource(numberMapping), "Field mappings must be strings."},
        {"channels not an array", src("channels", QJsonObject()), "channels must be an array."},
        {"channel not an object", src("channels", QJsonArray{1}), "Channel must be an object."},
        {"capitalised style", withSource(badChannelStyle), "Unknown channel style."},
    };
    for (const Case& test : cases) {
        Configuration destination;
        // A marker value: a reader that filled the destination while still checking would
        // overwrite it before a late fault is found.
        destination.foreground = 42;
        QString error;
        EXPECT_FALSE(readConfigurationJson(test.object, kBase, &destination, &error)) << test.name;
        EXPECT_EQ(error, QString::fromUtf8(test.message)) << test.name;
        EXPECT_EQ(destination.foreground, 42) << test.name;
    }
    QString error;
    // A null destination is refused even when the object is valid, and the message is still
    // delivered.
    EXPECT_FALSE(readConfigurationJson(defaultObject(), kBase, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("No configuration destination."));
}

TEST(DrillingJson, ReaderAcceptsTheTolerantForms)
{
    QJsonObject o = defaultObject();
    // JSON has one number type, so 1.0 equals version 1; headerRow 3.0 below passes for the same
    // reason.
    o.insert(QStringLiteral("version"), 1.0);
    // With showSectionLabels absent, showLabels supplies its value. The reader must also know that
    // key, or the read would fail as for any unknown one.
    o.remove(QStringLiteral("showSectionLabels"));
    o.insert(QStringLiteral("showLabels"), false);
    o.insert(QStringLiteral("dataFilterChannels"), QJsonArray{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")});
    o.insert(QStringLiteral("colour"), QStringLiteral("red"));
    QJsonObject source = collarObject();
    source.insert(QStringLiteral("headerRow"), 3.0);
    source.insert(QStringLiteral("delimiter"), QStringLiteral("\t"));
    source.insert(QStringLiteral("path"), QStringLiteral("data/../data/./collars.csv"));
    o.insert(QStringLiteral("sources"), QJsonArray{source});

    Configuration c;
    QString error;
    ASSERT_TRUE(readConfigurationJson(o, kBase, &c, &error)) << error.toStdString();
    EXPECT_FALSE(c.showSectionLabels);
    // Repeats are dropped and the order of first appearance is kept.
    EXPECT_EQ(c.dataFilterChannels, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(c.colour, QColor(Qt::red));
    ASSERT_EQ(c.sources.size(), 1);
    EXPECT_EQ(c.sources[0].headerRow, 3);
    EXPECT_EQ(c.sources[0].delimiter, QLatin1Char('\t'));
    // The path is joined to the base and cleaned of "." and "..", so it is written back below in
    // its short form.
    EXPECT_EQ(c.sources[0].path, QStringLiteral("/projects/north/data/collars.csv"));
    const QJsonObject written = writeConfigurationJson(c, kBase);
    EXPECT_EQ(written.value(QStringLiteral("sources")).toArray().at(0).toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("data/collars.csv"));
    // Empty stays empty in both directions; joining it to the base would turn an unset path into
    // the folder itself.
    EXPECT_EQ(toAbsoluteConfigPath(QString(), kBase), QString());
    EXPECT_EQ(toRelativeConfigPath(QString(), kBase), QString());
}
