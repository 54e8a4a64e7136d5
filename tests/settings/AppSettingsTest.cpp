#include "SettingsTestSupport.h"
#include "TypedRepr.h"

#include "settings/SettingsGroups.h"
#include "settings/TypedAccess.h"

#include <QCoreApplication>
#include <QColor>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using settings::AppSettings;
using settings::KeyDescriptor;
using settings::KeyId;
using settings::Scope;
using settings::ValueType;

namespace {

using core::kNaN;

class AppSettingsTest : public settingstest::StoreTest {};

QString repr(const KeyDescriptor& d, const QVariant& v)
{
    return settingstest::typedRepr(d, v);
}

// What a typed read must give for a number that is not usable: the default, or the minimum
// under the digitising display rule.
double unusableNumber(const KeyDescriptor& d)
{
    return d.invalidReadsAsMin ? d.min : d.def.toDouble();
}

QVariant asType(const KeyDescriptor& d, double x)
{
    if (d.type == ValueType::Int)
        return static_cast<int>(std::llround(x));
    return x;
}

TEST_F(AppSettingsTest, DescriptorSweep)
{
    AppSettings& store = AppSettings::instance();
    settings::SettingsIO& io = store.io();
    for (const KeyDescriptor& d : settings::keyDescriptors()) {
        SCOPED_TRACE(qPrintable(d.key));
        // Unset: the default.
        const QVariant unset = store.typedValue(d.id);
        switch (d.type) {
        case ValueType::Bool:
            EXPECT_EQ(unset.toBool(), d.def.toBool());
            break;
        case ValueType::Int:
        case ValueType::Double:
            EXPECT_EQ(repr(d, unset), repr(d, d.def));
            break;
        case ValueType::Colour:
            EXPECT_EQ(unset.value<QColor>(), QColor(d.def.toString()));
            EXPECT_TRUE(unset.value<QColor>().isValid());
            break;
        case ValueType::EnumText:
            EXPECT_EQ(unset.toString(), d.def.toString());
            EXPECT_TRUE(d.enumTexts.contains(d.def.toString()));
            break;
        case ValueType::TextList:
            EXPECT_TRUE(unset.toStringList().isEmpty());
            break;
        case ValueType::Text:
        case ValueType::Bytes:
            EXPECT_EQ(unset, d.def);
            break;
        }

        const auto rawThenTyped = [&](const QVariant& raw) {
            io.setValue(d.scope, d.key, raw);
            return store.typedValue(d.id);
        };
        const auto typedThenRaw = [&](const QVariant& value) {
            store.setTypedValue(d.id, value);
            return io.value(d.scope, d.key);
        };

        if (d.isNumeric()) {
            ASSERT_LT(d.min, d.max);
            const double fallback = unusableNumber(d);
            // Stored out of range or unusable, then read.
            EXPECT_EQ(repr(d, rawThenTyped(d.max + 1)), repr(d, asType(d, d.max)));
            EXPECT_EQ(repr(d, rawThenTyped(d.min - 1)), repr(d, asType(d, d.min)));
            EXPECT_EQ(repr(d, rawThenTyped(QString::number(d.max + 1))), repr(d, asType(d, d.max)));
            EXPECT_EQ(repr(d, rawThenTyped(kNaN)), repr(d, asType(d, fallback)));
            EXPECT_EQ(repr(d, rawThenTyped(QStringLiteral("nan"))), repr(d, asType(d, fallback)));
            EXPECT_EQ(repr(d, rawThenTyped(QStringLiteral("abc"))), repr(d, asType(d, fallback)));
            // Written through the typed setter: what is stored is already clamped.
            EXPECT_EQ(repr(d, typedThenRaw(d.max + 1)), repr(d, asType(d, d.max)));
            EXPECT_EQ(repr(d, typedThenRaw(d.min - 1)), repr(d, asType(d, d.min)));
            EXPECT_EQ(repr(d, typedThenRaw(kNaN)), repr(d, asType(d, fallback)));
            EXPECT_EQ(repr(d, typedThenRaw(QStringLiteral("abc"))), repr(d, asType(d, fallback)));
        } else if (d.type == ValueType::Bool) {
            const bool def = d.def.toBool();
            EXPECT_EQ(rawThenTyped(QStringLiteral("abc")).toBool(), def);
            EXPECT_EQ(rawThenTyped(kNaN).toBool(), def);
            EXPECT_EQ(rawThenTyped(QStringLiteral(" TRUE ")).toBool(), true);
            EXPECT_EQ(rawThenTyped(QStringLiteral("false")).toBool(), false);
            EXPECT_EQ(rawThenTyped(QStringLiteral("0")).toBool(), false);
            EXPECT_EQ(typedThenRaw(QStringLiteral("abc")).toBool(), def);
            EXPECT_EQ(typedThenRaw(!def).toBool(), !def);
        } else if (d.type == ValueType::Colour) {
            const QColor def(d.def.toString());
            EXPECT_EQ(rawThenTyped(QStringLiteral("no such colour")).value<QColor>(), def);
            EXPECT_EQ(rawThenTyped(kNaN).value<QColor>(), def);
            EXPECT_EQ(rawThenTyped(QStringLiteral(" #102030 ")).value<QColor>(), QColor(0x10, 0x20, 0x30));
            EXPECT_EQ(rawThenTyped(QStringLiteral("red")).value<QColor>(), QColor(Qt::red));
            EXPECT_EQ(typedThenRaw(QColor(1, 2, 3, 4)).toString(), "#04010203");
            EXPECT_EQ(typedThenRaw(QColor(1, 2, 3)).toString(), "#010203");
            EXPECT_EQ(typedThenRaw(QStringLiteral("bogus")).toString(), settings::colourName(def));
        } else if (d.type == ValueType::EnumText) {
            // Each text round-trips: as text in any case and spacing, and as its number.
            for (int i = 0; i < d.enumTexts.size(); ++i) {
                const QString& text = d.enumTexts[i];
                EXPECT_EQ(rawThenTyped(QStringLiteral("  ") + text.toLower() + QStringLiteral(" ")).toString(), text);
                EXPECT_EQ(settings::readEnumIndex(io, d.id), i);
                EXPECT_EQ(typedThenRaw(i).toString(), text);
                EXPECT_EQ(typedThenRaw(text.toUpper()).toString(), text);
            }
            // Unknown text reads as the first text; unknown numbers and texts are written as the default.
            EXPECT_EQ(rawThenTyped(QStringLiteral("abc")).toString(), d.enumTexts.first());
            EXPECT_EQ(settings::readEnumIndex(io, d.id), 0);
            EXPECT_EQ(typedThenRaw(static_cast<int>(d.enumTexts.size())).toString(), d.def.toString());
            EXPECT_EQ(typedThenRaw(-1).toString(), d.def.toString());
            EXPECT_EQ(typedThenRaw(QStringLiteral("abc")).toString(), d.def.toString());
        } else if (d.type == ValueType::TextList) {
            EXPECT_EQ(rawThenTyped(QStringLiteral("only")).toStringList(), QStringList{QStringLiteral("only")});
            EXPECT_EQ(rawThenTyped(QVariant()).toStringList(), QStringList());
            const QStringList two{QStringLiteral("a"), QStringLiteral("b, c")};
            EXPECT_EQ(typedThenRaw(two).toStringList(), two);
        } else if (d.type == ValueType::Text) {
            EXPECT_EQ(rawThenTyped(QStringLiteral("abc")).toString(), "abc");
            EXPECT_EQ(typedThenRaw(QStringLiteral(" x ")).toString(), " x ");
        }
    }
}

TEST_F(AppSettingsTest, NumbersAreRoundedAndInfinityIsNotANumber)
{
    AppSettings& store = AppSettings::instance();
    store.io().setValue(Scope::Project, QStringLiteral("project/sectionCount"), QStringLiteral(" 2.6 "));
    EXPECT_EQ(store.sectionCount(), 3);
    store.setSectionCount(0);
    EXPECT_EQ(store.sectionCount(), 1);
    store.io().setValue(Scope::Project, QStringLiteral("project/maxSectionDepth"), QStringLiteral("inf"));
    EXPECT_EQ(store.projectGroup().maxSectionDepth, 1000);
    // The digitising display rule: infinity is above the maximum.
    store.io().setValue(Scope::Project, QStringLiteral("digitising/nodeDiameter"), QStringLiteral("inf"));
    EXPECT_EQ(settings::digitisingDisplaySettings().nodeDiameter, 32);
    store.io().setValue(Scope::Project, QStringLiteral("digitising/nodeDiameter"), QStringLiteral("-inf"));
    EXPECT_EQ(settings::digitisingDisplaySettings().nodeDiameter, 1);
}

TEST_F(AppSettingsTest, TypedProjectKeysFallBackToTheApplicationScope)
{
    AppSettings& store = AppSettings::instance();
    settings::SettingsIO& io = store.io();
    io.setValue(Scope::Application, QStringLiteral("project/coordinateReference"), QStringLiteral("EPSG:28350"));
    io.setValue(Scope::Application, QStringLiteral("tau/tauMinPoints"), 7);
    io.setValue(Scope::Application, QStringLiteral("cdi_data/dataType"), QStringLiteral("Resistivity"));
    ASSERT_TRUE(store.save());

    EXPECT_EQ(store.coordinateReference(), "EPSG:28350");
    EXPECT_EQ(store.tauMinPoints(), 7);
    EXPECT_EQ(store.cdiDataGroup().dataType, settings::section::Resistivity);
    EXPECT_FALSE(io.value(Scope::Project, QStringLiteral("project/coordinateReference")).isValid());

    store.setCoordinateReference(QStringLiteral("EPSG:7850"));
    store.setTauMinPoints(99);
    EXPECT_EQ(store.coordinateReference(), "EPSG:7850");
    EXPECT_EQ(store.tauMinPoints(), 50);
    EXPECT_EQ(io.value(Scope::Application, QStringLiteral("project/coordinateReference")).toString(), "EPSG:28350");
    // A stored project value wins even when it is unusable: it then reads as the default.
    io.setValue(Scope::Project, QStringLiteral("tau/tauMinPoints"), QStringLiteral("abc"));
    EXPECT_EQ(store.tauMinPoints(), 3);

    // Application keys are read from the application scope only.
    io.setValue(Scope::Project, QStringLiteral("application/geosoftRuntimeDiagnostics"), true);
    EXPECT_FALSE(store.geosoftRuntimeDiagnostics());
}

TEST_F(AppSettingsTest, SetProjectFolderSavesBeforeSwitchingAndRecordsTheStartUpFolder)
{
    AppSettings& store = AppSettings::instance();
    store.setSectionCount(4);
    EXPECT_TRUE(store.isDirty());
    const QString next = path(QStringLiteral("next"));
    store.setProjectFolder(next);
    EXPECT_EQ(store.projectFolder(), next);
    EXPECT_EQ(store.activeProjectFolder(), next);
    EXPECT_EQ(store.startupProjectPath(), next);
    EXPECT_EQ(store.sectionCount(), 1);  // the new project has its own value
    EXPECT_FALSE(QFileInfo::exists(next));

    // The value staged for the first project reached its file.
    settings::SettingsIO first;
    first.setProjectFolder(projectFolder());
    EXPECT_EQ(first.value(Scope::Project, QStringLiteral("project/sectionCount")).toInt(), 4);
    // The start-up folder waits for the next save: the switch never writes the application's file.
    EXPECT_NE(first.value(Scope::Application, QStringLiteral("application/startupProjectPath")).toString().toStdString(),
              next.toStdString());
    EXPECT_TRUE(store.isDirty());
    ASSERT_TRUE(store.save());
    settings::SettingsIO saved;
    EXPECT_EQ(saved.value(Scope::Application, QStringLiteral("application/startupProjectPath")).toString().toStdString(),
              next.toStdString());

    // SettingsIO itself drops what was staged.
    store.setSectionCount(6);
    store.io().setProjectFolder(projectFolder());
    store.io().setProjectFolder(next);
    EXPECT_EQ(store.sectionCount(), 1);

    // Setting the same folder again (spelled differently) changes nothing and saves nothing.
    store.setSectionCount(5);
    store.setProjectFolder(next + QStringLiteral("/."));
    EXPECT_EQ(store.projectFolder(), next);
    EXPECT_EQ(store.sectionCount(), 5);
    EXPECT_TRUE(store.io().hasPendingChanges());
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(store.isDirty());
    EXPECT_FALSE(store.io().hasPendingChanges());
}

TEST_F(AppSettingsTest, EmptyProjectFolderResolvesTheStartUpFolderThenTheProgramsDataFolder)
{
    AppSettings& store = AppSettings::instance();
    const QString startup = path(QStringLiteral("startup"));
    store.setProjectFolder(startup);
    store.setProjectFolder(path(QStringLiteral("elsewhere")));
    store.io().setValue(Scope::Application, QStringLiteral("application/startupProjectPath"), startup);
    store.setProjectFolder(QString());
    EXPECT_EQ(store.projectFolder(), startup);

    store.io().setValue(Scope::Application, QStringLiteral("application/startupProjectPath"), QString());
    store.setProjectFolder(QString());
    const QString data = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    EXPECT_EQ(store.projectFolder(), data);
    const bool existed = QFileInfo::exists(data);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(QFileInfo::exists(data), existed);  // nothing was written, so nothing was created
    EXPECT_FALSE(QFileInfo::exists(startup));
    store.setProjectFolder(projectFolder());
}

TEST_F(AppSettingsTest, SaveOnlyFlushesWhenSomethingChanged)
{
    AppSettings& store = AppSettings::instance();
    EXPECT_FALSE(store.isDirty());
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(QFileInfo::exists(projectFolder()));
    store.setActiveLine(QStringLiteral("L100"));
    EXPECT_TRUE(store.isDirty());
    EXPECT_TRUE(store.save());
    EXPECT_TRUE(QFileInfo::exists(settings::projectSettingsFilePath(projectFolder())));
    store.setActiveLine(QString());  // "" clears
    EXPECT_EQ(store.activeLine(), "");
}

TEST_F(AppSettingsTest, UpdateGuardsNest)
{
    AppSettings& store = AppSettings::instance();
    EXPECT_EQ(store.updateDepth(), 0);
    {
        AppSettings::UpdateGuard outer;
        AppSettings::UpdateGuard inner(store);
        EXPECT_EQ(store.updateDepth(), 2);
        store.setShowLegend(true);
    }
    EXPECT_EQ(store.updateDepth(), 0);
    EXPECT_TRUE(store.profileGroup().showLegend);
}

TEST_F(AppSettingsTest, RecordsReadTheirDefaults)
{
    AppSettings& store = AppSettings::instance();
    const settings::CdiDataSettings cdi = store.cdiDataGroup();
    EXPECT_EQ(cdi.fidColumn, -1);
    EXPECT_EQ(cdi.dataColumn, 8);
    EXPECT_EQ(cdi.dataType, settings::section::Conductivity);
    EXPECT_EQ(cdi.dataScalar, 1.0);
    EXPECT_EQ(cdi.sensorHeight, -1);

    const settings::SectionSettings section = store.sectionGroup();
    EXPECT_EQ(section.top, QColor(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(section.ghostLine, QColor(0x55, 0x55, 0x55));
    EXPECT_TRUE(section.invertLut);
    EXPECT_EQ(section.displayDataType, settings::section::LogResistivity);
    EXPECT_EQ(section.stationWidthAdjust, 0.1);

    const settings::PlanMapSettings plan = store.planMapGroup();
    EXPECT_EQ(plan.valueSource, 2);
    EXPECT_EQ(plan.basemapSamplingStride, 10);
    EXPECT_TRUE(std::isnan(plan.conductance.min));
    EXPECT_TRUE(std::isnan(plan.auxiliary.max));
    EXPECT_TRUE(plan.rl.autoRange);

    const settings::ApplicationSettings app = store.applicationGroup();
    EXPECT_EQ(app.lutDirectory, ":/app/lut");
    EXPECT_TRUE(app.wheelZoomRequiresCtrl);
    EXPECT_EQ(app.wheelZoomDirection, 0);
    EXPECT_EQ(app.defaultSurfaceColour, QColor(Qt::white));

    const settings::ProjectSettings project = store.projectGroup();
    EXPECT_EQ(project.windowWidth, 1280);
    EXPECT_EQ(project.tilvaneWindowX, 220);
    EXPECT_EQ(project.planMapWindowHeight, 720);
    EXPECT_FALSE(project.viewStateValid);

    const settings::ProfileSettings profile = store.profileGroup();
    EXPECT_EQ(profile.endChannel, 512);
    EXPECT_EQ(profile.amplitudeMin, -1.0);
    EXPECT_TRUE(profile.showDecayPanel);

    EXPECT_EQ(store.alongLineStartStation(), 1000);
    EXPECT_TRUE(store.tauStopAtRise());
    EXPECT_EQ(store.tauV37TolerancePercent(), 5.0);
}

TEST_F(AppSettingsTest, SettersStoreWhatTheirCallersExpect)
{
    AppSettings& store = AppSettings::instance();
    settings::SettingsIO& io = store.io();
    const auto raw = [&](const char* key) { return io.value(Scope::Project, QString::fromLatin1(key)); };

    struct IntCase {
        void (AppSettings::*setter)(int);
        const char* key;
        int in;
        int stored;
    };
    const IntCase ints[] = {
        {&AppSettings::setStartChannel, "profile/startChannel", 600, 512},
        {&AppSettings::setEndChannel, "profile/endChannel", 0, 1},
        {&AppSettings::setStackedRowCount, "profile/stackedRowCount", 9, 8},
        {&AppSettings::setActiveRowIndex, "profile/activeRowIndex", -3, 1},
        {&AppSettings::setEmphasiseEveryNthChannel, "profile/emphasiseEveryNthChannel", -1, 0},
        {&AppSettings::setEmphasiseEveryNthChannel, "profile/emphasiseEveryNthChannel", 200, 128},
        {&AppSettings::setStnDecimation, "section/stnDecimation", 21, 20},
        {&AppSettings::setActiveSurface, "digitising/activeSurface", 65, 64},
        {&AppSettings::setValueSource, "plan_map/valueSource", 3, 3},
    };
    for (const IntCase& c : ints) {
        (store.*c.setter)(c.in);
        EXPECT_EQ(raw(c.key).toInt(), c.stored) << c.key;
    }

    struct TextCase {
        void (AppSettings::*setter)(int);
        const char* key;
        int in;
        const char* stored;
    };
    const TextCase texts[] = {
        {&AppSettings::setScaleMode, "profile/scaleMode", 2, "Linear"},
        {&AppSettings::setScaleMode, "profile/scaleMode", 7, "LogLinear"},
        {&AppSettings::setColourMode, "profile/colourMode", 1, "Monochrome"},
        {&AppSettings::setColourMode, "profile/colourMode", 2, "ColourLUT"},
        {&AppSettings::setTauMethod, "tau/tauMethod", 3, "V37"},
        {&AppSettings::setTauMethod, "tau/tauMethod", 4, "TwoPoint"},
    };
    for (const TextCase& c : texts) {
        (store.*c.setter)(c.in);
        EXPECT_EQ(raw(c.key).toString(), c.stored) << c.key << " " << c.in;
    }

    store.setTauV37TolerancePercent(150);
    EXPECT_EQ(store.tauV37TolerancePercent(), 100);
    store.setAlongLineStartStation(-2e9);
    EXPECT_EQ(store.alongLineStartStation(), -1e9);
    store.setConductanceMin(kNaN);  // NaN is this key's default and stays NaN
    EXPECT_TRUE(std::isnan(store.planMapGroup().conductance.min));
    store.setConductanceMax(2e12);
    EXPECT_EQ(store.planMapGroup().conductance.max, 1e12);
    store.setLineOrder({QStringLiteral("L2")});
    EXPECT_EQ(store.lineOrder(), QStringList{QStringLiteral("L2")});
    store.setSubProjects({QStringLiteral("../a"), QStringLiteral("/abs/b")});
    EXPECT_EQ(store.subProjects().size(), 2);
    store.setRecentCoordinateReferences({QStringLiteral("x"), QStringLiteral("x")});  // no cleaning
    EXPECT_EQ(store.recentCoordinateReferences().size(), 2);
    EXPECT_EQ(io.value(Scope::Application, QStringLiteral("application/recentCoordinateReferences")).toStringList().size(), 2);
    store.setDefaultSectionLut(QStringLiteral("/luts/jet.lut"));
    EXPECT_EQ(io.value(Scope::Application, QStringLiteral("application/defaultSectionLut")).toString(), "/luts/jet.lut");
    io.setValue(Scope::Application, QStringLiteral("application/wheelZoomDirection"), QStringLiteral(" wheelupzoomsout "));
    EXPECT_EQ(store.wheelZoomDirection(), 1);
}

TEST_F(AppSettingsTest, DigitisingDisplaySettingsFollowTheirOwnRule)
{
    AppSettings& store = AppSettings::instance();
    settings::SettingsIO& io = store.io();
    settings::DigitisingDisplaySettings s = settings::digitisingDisplaySettings();
    EXPECT_EQ(s.nodeDiameter, 8);
    EXPECT_EQ(s.manualColor, QColor(Qt::white));
    EXPECT_EQ(s.selectionColor, QColor(Qt::white));

    io.setValue(Scope::Application, QStringLiteral("digitising/snapTolerance"), 50);  // application fallback
    io.setValue(Scope::Project, QStringLiteral("digitising/nodeDiameter"), 99);
    io.setValue(Scope::Project, QStringLiteral("digitising/strokeWidth"), QStringLiteral("wide"));
    io.setValue(Scope::Project, QStringLiteral("digitising/manualColor"), QStringLiteral("#zz0000"));
    io.setValue(Scope::Project, QStringLiteral("digitising/selectionColor"), QStringLiteral("#00ff00"));
    s = settings::digitisingDisplaySettings();
    EXPECT_EQ(s.nodeDiameter, 32);
    EXPECT_EQ(s.strokeWidth, 0.25);
    EXPECT_EQ(s.snapTolerance, 50);
    EXPECT_EQ(s.manualColor, QColor(Qt::white));
    EXPECT_EQ(s.selectionColor, QColor(0, 255, 0));

    s.nodeDiameter = 0;
    s.strokeWidth = kNaN;
    s.manualColor = QColor(0x12, 0x34, 0x56);
    s.selectionColor = QColor();
    ASSERT_TRUE(s.save());
    EXPECT_FALSE(io.hasPendingChanges());
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("digitising/nodeDiameter")).toDouble(), 1);
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("digitising/strokeWidth")).toDouble(), 0.25);
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("digitising/manualColor")).toString(), "#123456");
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("digitising/selectionColor")).toString(), "#ffffff");
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("digitising/snapTolerance")).toDouble(), 50);
}

TEST(KeyDescriptorTable, KeysAreUniqueAndDescribed)
{
    QSet<QString> keys;
    for (const KeyDescriptor& d : settings::keyDescriptors()) {
        EXPECT_FALSE(keys.contains(d.key)) << qPrintable(d.key);
        keys.insert(d.key);
        EXPECT_EQ(settings::findDescriptor(d.key), &d);
        EXPECT_EQ(&settings::descriptor(d.id), &d);
        if (d.inSchema) {
            EXPECT_FALSE(d.label.isEmpty()) << qPrintable(d.key);
        }
        if (d.isNumeric() && !std::isnan(d.def.toDouble())) {
            EXPECT_GE(d.def.toDouble(), d.min) << qPrintable(d.key);
            EXPECT_LE(d.def.toDouble(), d.max) << qPrintable(d.key);
        }
        if (d.type == ValueType::EnumText) {
            EXPECT_EQ(d.enumTexts.size(), d.enumLabels.size()) << qPrintable(d.key);
        }
    }
    // plan_map/ and planMap/ are two groups; keys are case-sensitive.
    EXPECT_NE(settings::findDescriptor(QStringLiteral("plan_map/showFlightPath")), nullptr);
    EXPECT_EQ(settings::findDescriptor(QStringLiteral("planMap/showFlightPath")), nullptr);
    EXPECT_EQ(settings::findDescriptor(QStringLiteral("Project/sectionCount")), nullptr);
}

TEST_F(AppSettingsTest, WheelZoomDirectionTexts)
{
    AppSettings& store = AppSettings::instance();
    const struct {
        const char* text;
        int direction;
    } cases[] = {{"WheelUpZoomsOut", 1}, {" wheelupzoomsout\t", 1}, {"WheelUpZoomsIn", 0},
                 {"WheelUpZoomsOutward", 0}, {"1", 0}, {"", 0}};
    for (const auto& c : cases) {
        store.io().setValue(Scope::Application, QStringLiteral("application/wheelZoomDirection"), QString::fromLatin1(c.text));
        EXPECT_EQ(store.wheelZoomDirection(), c.direction) << c.text;
        EXPECT_EQ(store.applicationGroup().wheelZoomDirection, c.direction) << c.text;
    }
}

}  // namespace
