/*
 * Supplies recording fakes and a test fixture for tests that drive the section and map controls
 * through a real main window. A command on the section fake becomes a line of text, kept in its
 * own list and in the call log it shares with other fakes; the map fake keeps a list of its own.
 * SetUp installs a neighbour factory, so a window made afterwards gets these fakes while the
 * fixture keeps plain pointers to them. A test makes its window first, then works a control and
 * compares the recorded text, or presets what the section fake answers.
 */
#pragma once

#include "WindowFixture.h"

#include "mainwindow/widgets/MainWindow.h"

#include <QPair>

#include <functional>

namespace columntest {

// Sections that record every command of the section controls.
class RecordingSectionCommands : public shelltest::RecordingSections {
public:
    // The base is initialised before m_log, so it has to copy the pointer; moving it there would
    // leave m_log null.
    explicit RecordingSectionCommands(std::shared_ptr<shelltest::CallLog> log)
        : RecordingSections(log), m_log(std::move(log))
    {
    }
    void invalidateSectionSlots() override { note(QStringLiteral("invalidateSectionSlots")); }
    void rerenderSectionSlots() override { note(QStringLiteral("rerenderSectionSlots")); }
    void applySectionColourSettings() override { note(QStringLiteral("applySectionColourSettings")); }
    void refreshSectionColourScales() override { note(QStringLiteral("refreshSectionColourScales")); }
    // QString::arg writes a double in its short form: 2.0 is recorded as
    // "applyVerticalExaggeration 2" and 2.5 as "applyVerticalExaggeration 2.5", so expected
    // strings must follow that.
    void applyVerticalExaggeration(double x) override { note(QStringLiteral("applyVerticalExaggeration %1").arg(x)); }
    void previewSectionValueRange(double lo, double hi) override
    {
        note(QStringLiteral("previewSectionValueRange %1 %2").arg(lo).arg(hi));
    }
    void setSectionCount(int count) override { note(QStringLiteral("setSectionCount %1").arg(count)); }
    void setStationDecimation(int n) override { note(QStringLiteral("setStationDecimation %1").arg(n)); }
    void recalculateSectionHistogram() override { note(QStringLiteral("recalculateSectionHistogram")); }
    void selectSectionHistogramFile() override { note(QStringLiteral("selectSectionHistogramFile")); }
    void pageSectionsLeft() override { note(QStringLiteral("pageSectionsLeft")); }
    void pageSectionsRight() override { note(QStringLiteral("pageSectionsRight")); }
    void jumpAheadBySectionCount() override { note(QStringLiteral("jumpAheadBySectionCount")); }
    void snapSectionsToMinimumStation() override { note(QStringLiteral("snapSectionsToMinimumStation")); }
    void snapSectionsToMaximumStation() override { note(QStringLiteral("snapSectionsToMaximumStation")); }
    void alignSectionsToHighestRl() override { note(QStringLiteral("alignSectionsToHighestRl")); }
    void restorePreviousSectionView() override { note(QStringLiteral("restorePreviousSectionView")); }
    // Kept rather than logged, so that a test can call historyListener itself and play the part of
    // the sections.
    void setViewHistoryListener(std::function<void(bool)> listener) override { historyListener = std::move(listener); }
    std::optional<int> firstDisplayedSectionLine() const override { return displayedLine; }
    // Answers from the preset fields, the same for any line. A non-empty mappingError makes it
    // fail, leaving colours and range untouched; on success error is left untouched.
    bool sectionColourMapping(int line, QList<QRgb>* colours, double* minimum, double* maximum,
                              QString* error) const override
    {
        (void)line;
        if (!mappingError.isEmpty()) {
            *error = mappingError;
            return false;
        }
        *colours = mappingColours;
        *minimum = mappingMin;
        *maximum = mappingMax;
        return true;
    }
    // Gives one outcome per requested line, in the same order, by way of the single-line method. A
    // failed line keeps its place with the error text and no scale set, so results can be matched
    // to lines by index.
    QList<mainwindow::SectionColourOutcome> sectionColourMappings(const QList<int>& lines) const override
    {
        QList<mainwindow::SectionColourOutcome> out;
        for (const int line : lines) {
            mainwindow::SectionColourOutcome& outcome = out.emplaceBack();
            SectionColourScale scale;
            if (sectionColourMapping(line, &scale.colours, &scale.minimum, &scale.maximum, &outcome.error)) {
                scale.valid = true;
                outcome.scale = scale;
            }
        }
        return out;
    }

    std::function<void(bool)> historyListener;
    // Stays empty, meaning no line on display, until a test sets it.
    std::optional<int> displayedLine;
    QString mappingError;
    QList<QRgb> mappingColours{0xff0000ffu, 0xff00ff00u, 0xffff0000u};
    double mappingMin = 0.0;
    double mappingMax = 3.0;

    // The calls this recorder added (the base records others into the same log).
    QStringList commands;

private:
    // The own list lets a test look at section commands alone, while the shared log keeps their
    // order among the calls of other fakes.
    void note(const QString& call)
    {
        commands.append(call);
        m_log->calls.append(call);
    }
    std::shared_ptr<shelltest::CallLog> m_log;
};

// Takes no shared log, so the order of map calls against section calls cannot be read from it.
class RecordingLineContextMaps : public shelltest::RecordingMaps {
public:
    void setLineContextOverlay(LineContextOverlay overlay, bool on) override
    {
        // The overlay is written as its enum number and the switch as 1 or 0: value 2 turned on
        // reads "overlay 2 1".
        calls.append(QStringLiteral("overlay %1 %2").arg(int(overlay)).arg(on));
    }
    void setLineContextWhiteBackground(bool on) override { calls.append(QStringLiteral("white %1").arg(on)); }
    void setLineContextTileOpacity(double opacity) override { calls.append(QStringLiteral("opacity %1").arg(opacity)); }
    void populateLineContextXyzServers(MainWindow&) override { calls.append(QStringLiteral("populate")); }
    void scheduleLineContextRefresh(int delay) override { calls.append(QStringLiteral("refresh %1").arg(delay)); }
    void refreshLineContextTiles(bool notify) override { calls.append(QStringLiteral("tiles %1").arg(notify)); }
    QStringList calls;
};

// A window over the recording fakes, with the section and map recorders above.
class ColumnTest : public shelltest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Set after the base SetUp, so this factory is the one in force for later windows. It
        // captures this and writes to the fixture, so it may only run while the test object lives.
        mainwindow::ShellNeighbours::setFactory([this] {
            mainwindow::ShellNeighbours n;
            auto load_ = std::make_unique<shelltest::RecordingProjectLoad>(fakes.log);
            auto sections_ = std::make_unique<RecordingSectionCommands>(fakes.log);
            auto maps_ = std::make_unique<RecordingLineContextMaps>();
            auto views_ = std::make_unique<shelltest::RecordingViews>(fakes.log);
            // The plain pointers are taken before the moves below, after which the unique_ptrs are
            // null.
            fakes.load = load_.get();
            sections = sections_.get();
            maps = maps_.get();
            fakes.views = views_.get();
            n.projectLoad = std::move(load_);
            n.sections = std::move(sections_);
            n.maps = std::move(maps_);
            n.views = std::move(views_);
            return n;
        });
    }

    // A missing child fails the test but does not stop it, and null is returned, so callers check
    // the result before using it.
    template <typename T>
    static T* child(MainWindow* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    static QVariant projectValue(const char* key)
    {
        return store().io().value(settings::Scope::Project, QString::fromLatin1(key));
    }
    static void setProjectValue(const char* key, const QVariant& value)
    {
        store().io().setValue(settings::Scope::Project, QString::fromLatin1(key), value);
    }

    // Null until the factory has run, and set anew on each run. The fakes belong to the neighbours
    // handed out, so these pointers are good only as long as those exist.
    RecordingSectionCommands* sections = nullptr;
    RecordingLineContextMaps* maps = nullptr;
};

}  // namespace columntest
