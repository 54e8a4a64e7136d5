// What another process reads back from the INI files. QSettings caches a file within a process,
// so only a child process shows what is really on disk.
#include "SettingsTestSupport.h"
#include "TypedRepr.h"

#include <QColor>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <limits>

using settings::KeyDescriptor;
using settings::KeyId;
using settings::Scope;
using settings::ValueType;

namespace {

// One key as the probe's raw mode reports it. A key absent from the output reads through
// QMap::value as two empty strings, so it can be told apart from a key whose type is the word
// "invalid".
struct Seen {
    QString type;
    QString value;
};

// Blocks until the child ends, for at most 30 seconds. Success needs a finished run, a normal exit
// and code zero; the order matters, since the exit status means nothing for a child that failed to
// start or is still running. The lines read so far are returned even on failure, so callers have
// to look at ok.
QMap<QString, QString> runProbe(const QStringList& args, const QProcessEnvironment& env, bool* ok)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(SETTINGS_INI_PROBE), args);
    *ok = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    QMap<QString, QString> lines;
    const QString text = QString::fromUtf8(probe.readAllStandardOutput());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Splitting at the first tab leaves later tabs in the value, which raw mode relies on for
        // its second field. A line without a tab becomes both key and value.
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        lines.insert(line.left(tab), line.mid(tab + 1));
    }
    return lines;
}

// Splits the probe's "type<TAB>text" values once more: "fidelity/one" with "QString<TAB>only"
// becomes type QString and value only. A failed probe is recorded as a test failure but does not
// stop the caller, which then works on whatever was read.
QMap<QString, Seen> readRaw(const QString& file)
{
    bool ok = false;
    const QMap<QString, QString> lines =
        runProbe({QStringLiteral("raw"), file}, QProcessEnvironment::systemEnvironment(), &ok);
    EXPECT_TRUE(ok);
    QMap<QString, Seen> seen;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        const qsizetype tab = it.value().indexOf(QLatin1Char('\t'));
        seen.insert(it.key(), {it.value().left(tab), it.value().mid(tab + 1)});
    }
    return seen;
}

// A value for the key that differs from its default and exercises the INI text form.
QVariant sampleValue(const KeyDescriptor& d, int i)
{
    switch (d.type) {
    case ValueType::Bool:
        return !d.def.toBool();
    case ValueType::Int: {
        // Takes a point three tenths into the range: 2 to 50 gives 2 + 14.4, cut to 16. If that
        // happens to be the default, the next line moves one up, or one down when already at the
        // maximum.
        int v = static_cast<int>(d.min + (d.max - d.min) * 3 / 10);
        if (v == d.def.toInt())
            v = v < d.max ? v + 1 : v - 1;
        return v;
    }
    case ValueType::Double: {
        // The added third gives a fraction with no finite decimal form, so a writer that drops
        // digits is noticed. On a range of 0 to 0.4 the sum is about 0.453, which is too large,
        // and the fallback gives 0.28 instead.
        double v = d.min + (d.max - d.min) * 0.3 + 1.0 / 3.0;
        if (v > d.max || v == d.def.toDouble())
            v = d.min + (d.max - d.min) * 0.7;
        return v;
    }
    case ValueType::Text:
        return QStringLiteral("T\u00ebxt, \"quoted\"; a=b #%1 \\ end ").arg(i);
    case ValueType::TextList:
        // The index picks the list shape, so neighbouring list keys differ: one element, none, or
        // three with a comma inside an element, a non-ASCII letter and an empty last element.
        switch (i % 3) {
        case 0:
            return QStringList{QStringLiteral("only")};
        case 1:
            return QStringList{};
        default:
            return QStringList{QStringLiteral("a, b"), QStringLiteral("\u00e7"), QStringLiteral("")};
        }
    case ValueType::Colour:
        // Red varies with the index and odd indexes are half transparent: index 5 gives red 185
        // with alpha 0x80. Both the opaque and the translucent text forms are therefore possible.
        return QColor((i * 37) % 256, 0x22, 0x33, i % 2 ? 0x80 : 0xff);
    case ValueType::EnumText:
        return static_cast<int>(d.enumTexts.size() - 1);
    case ValueType::Bytes:
        // The length is passed explicitly because the first byte is NUL; without it the array
        // would be empty.
        return QByteArray("\0\xff\n=[]", 6);
    }
    return {};
}

class IniFidelityTest : public settingstest::StoreTest {};

// Writes awkward values through the store and its SettingsIO, saves, then compares the raw
// contents seen by a child process. Raw mode applies no descriptor rules, so these checks pin the
// stored form itself.
TEST_F(IniFidelityTest, AnotherProcessReadsListsColoursBytesAndDoublesAsWritten)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    settings::SettingsIO& io = store.io();
    const QByteArray geometry("\x01\x00\xff\n=[]\"", 8);
    // Exact binary values are at stake here: a third needs 17 significant digits to come back
    // unchanged, and 5e-324 is the smallest positive double.
    const double doubles[] = {0.1, 1e300, -2.5e-7, 1.0 / 3.0, 5e-324};
    io.setValue(Scope::Project, QStringLiteral("fidelity/one"), QStringList{QStringLiteral("only")});
    io.setValue(Scope::Project, QStringLiteral("fidelity/empty"), QStringList{});
    io.setValue(Scope::Project, QStringLiteral("fidelity/colour"), QColor(0x11, 0x22, 0x33, 0x80));
    store.setTypedValue(KeyId::SectionTop, QColor(0x10, 0x20, 0x30));
    store.setVisibleSurfaces({QStringLiteral("Base of cover")});
    io.setValue(Scope::Application, QStringLiteral("Drilling/windowGeometry"), geometry);
    for (int i = 0; i < 5; ++i)
        io.setValue(Scope::Project, QStringLiteral("fidelity/d%1").arg(i), doubles[i]);
    // The save has to come before the probe runs, since the child sees nothing but the files.
    ASSERT_TRUE(store.save());

    const QString projectIni = settings::projectSettingsFilePath(projectFolder());
    const QMap<QString, Seen> project = readRaw(projectIni);
    // A one-element list comes back as a plain string, an empty one as nothing: typed reads
    // must (and do) turn both back into lists.
    EXPECT_EQ(project.value(QStringLiteral("fidelity/one")).type, "QString");
    EXPECT_EQ(project.value(QStringLiteral("fidelity/one")).value, "only");
    // Checking for the key first separates an empty list that was written from one that was
    // dropped; the type "invalid" then shows that the entry carries no value.
    ASSERT_TRUE(project.contains(QStringLiteral("fidelity/empty")));
    EXPECT_EQ(project.value(QStringLiteral("fidelity/empty")).type, "invalid");
    EXPECT_EQ(project.value(QStringLiteral("digitising/visibleSurfaces")).value, "Base of cover");
    // Colours are names, readable without QtGui.
    EXPECT_EQ(project.value(QStringLiteral("fidelity/colour")).type, "QString");
    // Alpha comes first in the name, so 0x80 with 11 22 33 reads "#80112233". The opaque colour
    // below has the short six-digit form.
    EXPECT_EQ(project.value(QStringLiteral("fidelity/colour")).value, "#80112233");
    EXPECT_EQ(project.value(QStringLiteral("section/top")).value, "#102030");
    QFile text(projectIni);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // QSettings writes types without a text form of their own as a binary "@Variant(...)" entry,
    // which is what a QColor stored directly would turn into.
    EXPECT_FALSE(text.readAll().contains("@Variant"));
    for (int i = 0; i < 5; ++i) {
        const Seen seen = project.value(QStringLiteral("fidelity/d%1").arg(i));
        bool ok = false;
        // The comparison is exact, with no tolerance. The ok flag is checked as well because text
        // that fails to parse converts to 0.
        EXPECT_EQ(seen.value.toDouble(&ok), doubles[i]) << qPrintable(seen.value);
        EXPECT_TRUE(ok);
    }

    const QMap<QString, Seen> application = readRaw(settings::applicationSettingsFilePath());
    EXPECT_EQ(application.value(QStringLiteral("Drilling/windowGeometry")).type, "QByteArray");
    // The probe prints byte arrays as hex, here 0100ff0a3d5b5d22, because the newline among the
    // raw bytes would break its line-based output.
    EXPECT_EQ(application.value(QStringLiteral("Drilling/windowGeometry")).value, QString::fromLatin1(geometry.toHex()));
}

// Gives each descriptor a sample value, saves, and lets a child read them all back by the typed
// rules. Both sides format through typedRepr, so the comparison is between two texts. New
// descriptors are covered without a change here, provided sampleValue handles their type.
TEST_F(IniFidelityTest, EveryTypedKeySurvivesTheFileInAnotherProcess)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    const auto& table = settings::keyDescriptors();
    for (size_t i = 0; i < table.size(); ++i)
        store.setTypedValue(table[i].id, sampleValue(table[i], static_cast<int>(i)));
    ASSERT_TRUE(store.save());

    // The child reads the shared file from its real place (no isolation) under a private
    // XDG_CONFIG_HOME holding a copy of this process's application file.
    const QString config = path(QStringLiteral("child-config"));
    // The directory must exist before the copy, as QFile::copy does not create parent folders.
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Vantrel/Tessaron")));
    const QString childApp = config + QStringLiteral("/Vantrel/Tessaron/defaults.ini");
    ASSERT_TRUE(QFile::copy(settings::applicationSettingsFilePath(), childApp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TESSARON_ISOLATED_SETTINGS"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    bool ok = false;
    const QMap<QString, QString> child = runProbe({QStringLiteral("typed"), projectFolder()}, env, &ok);
    ASSERT_TRUE(ok);
    // Confirms that the child opened the copied file; had it resolved another path, the
    // application keys compared below would come from the wrong place.
    EXPECT_EQ(child.value(QStringLiteral("#application")), childApp);

    for (const KeyDescriptor& d : table) {
        const QString expected = settingstest::typedRepr(d, store.typedValue(d.id));
        EXPECT_EQ(child.value(d.key), expected) << qPrintable(d.key);
        // And the value written is not the default, so the file really carried it.
        if (d.type != ValueType::TextList) {
            // Reading with no raw value yields the default to compare against. Lists are left out
            // because a sample may be the empty list, which can equal a default.
            EXPECT_NE(expected, settingstest::typedRepr(d, settings::typedFromRaw(d, {}))) << qPrintable(d.key);
        }
    }
}

}  // namespace
