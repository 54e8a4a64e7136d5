#pragma once

// Holds the grid window's clipping run on its worker thread as grid or pair `index` starts, until
// released, so a test can act on the progress window while the run waits. The hold gives up
// after ten seconds so a failing test cannot hang the suite.

#include "grid/widgets/ClipRunGate.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace gridtest {

class HeldClipRun {
public:
    explicit HeldClipRun(int index)
    {
        grid::setClipRunGateForTests([state = m_state, index](int started) {
            if (started != index)
                return;
            state->held = true;
            for (int i = 0; i < 2000 && !state->released.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    ~HeldClipRun()
    {
        release();
        grid::setClipRunGateForTests({});
    }
    HeldClipRun(const HeldClipRun&) = delete;
    HeldClipRun& operator=(const HeldClipRun&) = delete;

    bool held() const { return m_state->held.load(); }
    void release() { m_state->released = true; }

private:
    struct State {
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace gridtest
