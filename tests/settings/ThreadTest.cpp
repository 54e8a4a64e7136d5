// Worker threads read settings while the GUI thread stages, flushes and switches projects.
// Run under ThreadSanitizer to see races; without it this shows the reads stay sane.
#include "SettingsTestSupport.h"

#include "settings/SettingsGroups.h"

#include <atomic>
#include <thread>
#include <vector>

using settings::AppSettings;

namespace {

class SettingsThreadTest : public settingstest::StoreTest {};

TEST_F(SettingsThreadTest, WorkersReadWhileTheGuiThreadStagesAndFlushes)
{
    AppSettings& store = AppSettings::instance();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> oddValues{0};
    std::atomic<long> sawTrue{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            while (!stop.load()) {
                if (store.geosoftRuntimeDiagnostics())
                    sawTrue.fetch_add(1);
                const int count = store.sectionCount();
                if (count < 1 || count > 20)
                    oddValues.fetch_add(1);
                if (t == 0) {
                    const settings::SectionSettings section = store.sectionGroup();
                    if (section.stnDecimation < 1 || section.stnDecimation > 20)
                        oddValues.fetch_add(1);
                }
                reads.fetch_add(1);
            }
        });
    }

    for (int i = 0; i < 400; ++i) {
        store.setGeosoftRuntimeDiagnostics(i % 2 == 0);
        store.setSectionCount(i % 25);
        store.setStnDecimation(i % 30);
        store.io().setValue(settings::Scope::Application, QStringLiteral("stress/key%1").arg(i % 7), i);
        if (i % 10 == 0) {
            EXPECT_TRUE(store.save());
        }
        if (i % 100 == 50)
            store.setProjectFolder(path(QStringLiteral("p%1").arg(i)));
    }
    store.setGeosoftRuntimeDiagnostics(true);
    EXPECT_TRUE(store.save());  // no ASSERT here: the workers must be joined first
    // Let the workers see the final value before stopping.
    while (sawTrue.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    for (std::thread& w : workers)
        w.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(oddValues.load(), 0);
    EXPECT_TRUE(store.geosoftRuntimeDiagnostics());
}

}  // namespace
