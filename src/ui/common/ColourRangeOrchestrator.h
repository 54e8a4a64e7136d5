#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace ui {

// Keeps the range inputs, percentile and focus buttons, histogram handles and the view of one
// window in step. The window answers and acts through fifteen callbacks (any may be empty); the
// orchestrator decides which run for each action, in which order, and skips work that would
// change nothing. It holds no range of its own. GUI thread only.
class ColourRangeOrchestrator {
public:
    using Range = std::optional<std::pair<double, double>>;

    enum class Action : int {
        ResetToDataLimits = 0,
        ApplyPercentile = 1,
        FocusCurrentRange = 2,
        ClearFocus = 3,
        AdjustRange = 4,
        FinishRangeAdjust = 5,
    };

    struct Callbacks {
        std::function<bool()> isAvailable;
        std::function<Range()> currentRange;
        std::function<Range()> dataLimits;
        std::function<Range()> fullDataRange;
        std::function<Range(double percentage)> percentileLimits;
        std::function<void(double low, double high)> showRange;
        std::function<void(double low, double high, bool automatic)> applyRange;
        std::function<bool()> isFocused;
        std::function<Range()> focusRange;
        std::function<void(bool on, Range range)> setFocusState;
        // Follow-ups, run in this order.
        std::function<void()> syncRangeInputs;
        std::function<void()> refreshDisplay;
        std::function<void()> applyRangeToView;
        std::function<void()> refreshHistogram;
        std::function<void()> saveState;
    };

    explicit ColourRangeOrchestrator(Callbacks callbacks);

    void handleAction(Action action, std::optional<double> percentage = std::nullopt, Range range = std::nullopt);

    // Equal within a relative tolerance of 1e-9 at each end (absolute below magnitude 1).
    static bool sameRange(const std::pair<double, double>& a, const std::pair<double, double>& b);

private:
    void runAllFollowUps();
    void runMiddleFollowUps();
    bool adjust(const Range& range);

    Callbacks m_callbacks;
};

}  // namespace ui
