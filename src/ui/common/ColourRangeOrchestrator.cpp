/*
 * Turns each user action on a colour range into an ordered run of window callbacks. handleAction
 * first asks isAvailable, then requires the callbacks its case depends on, reads the ranges afresh
 * and leaves early when nothing would change. Reset and percentile run all five follow-ups, focus
 * changes run the middle three, and drags go through adjust. The callbacks are the only stored
 * state, so range and focus stay with the window.
 */
#include "ui/common/ColourRangeOrchestrator.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The tolerance grows with the larger magnitude: around 1,000,000 it is about 0.001, while 0 and
// 1e-10 match through the floor of 1.0. A NaN end never matches, nor do two equal infinities,
// whose difference is NaN.
bool close(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({std::abs(a), std::abs(b), 1.0});
}

void call(const std::function<void()>& f)
{
    if (f)
        f();
}

}  // namespace

ColourRangeOrchestrator::ColourRangeOrchestrator(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

bool ColourRangeOrchestrator::sameRange(const std::pair<double, double>& a, const std::pair<double, double>& b)
{
    return close(a.first, b.first) && close(a.second, b.second);
}

void ColourRangeOrchestrator::runAllFollowUps()
{
    call(m_callbacks.syncRangeInputs);
    runMiddleFollowUps();
    call(m_callbacks.saveState);
}

void ColourRangeOrchestrator::runMiddleFollowUps()
{
    call(m_callbacks.refreshDisplay);
    call(m_callbacks.applyRangeToView);
    call(m_callbacks.refreshHistogram);
}

// Shows and applies a dragged range; handles may cross, so the ends are ordered first. The
// histogram is not rebuilt and nothing is saved, so dragging stays cheap.
bool ColourRangeOrchestrator::adjust(const Range& range)
{
    const Callbacks& cb = m_callbacks;
    if (!range || !cb.showRange || !cb.applyRange)
        return false;
    const double low = std::min(range->first, range->second);
    const double high = std::max(range->first, range->second);
    cb.showRange(low, high);
    cb.applyRange(low, high, false);
    call(cb.refreshDisplay);
    call(cb.applyRangeToView);
    return true;
}

void ColourRangeOrchestrator::handleAction(Action action, std::optional<double> percentage, Range range)
{
    // An empty isAvailable counts as unavailable, so no action runs without it.
    const Callbacks& cb = m_callbacks;
    if (!cb.isAvailable || !cb.isAvailable())
        return;

    switch (action) {
    case Action::ResetToDataLimits: {
        if (!cb.dataLimits || !cb.currentRange || !cb.applyRange)
            return;
        const Range target = cb.dataLimits();
        const Range current = cb.currentRange();
        if (!target || !current || sameRange(*target, *current))
            return;
        // Reset is the one action that passes true for automatic; percentile and drag pass false.
        cb.applyRange(target->first, target->second, true);
        runAllFollowUps();
        return;
    }
    case Action::ApplyPercentile: {
        if (!percentage || !cb.percentileLimits || !cb.showRange || !cb.applyRange)
            return;
        const Range limits = cb.percentileLimits(*percentage);
        if (!limits)
            return;
        cb.showRange(limits->first, limits->second);
        cb.applyRange(limits->first, limits->second, false);
        runAllFollowUps();
        return;
    }
    case Action::FocusCurrentRange: {
        if (!cb.fullDataRange || !cb.currentRange || !cb.setFocusState || !cb.focusRange || !cb.isFocused)
            return;
        const Range full = cb.fullDataRange();
        const Range current = cb.currentRange();
        // Focusing on everything shows nothing new.
        if (!full || !current || sameRange(*current, *full))
            return;
        // A focus already on the current range is left alone, but a focus on some other range
        // moves to the current one.
        if (cb.isFocused()) {
            const Range focused = cb.focusRange();
            if (focused && sameRange(*focused, *current))
                return;
        }
        // No range is applied here, so the inputs are not synced and nothing is saved.
        cb.setFocusState(true, current);
        runMiddleFollowUps();
        return;
    }
    case Action::ClearFocus:
        if (!cb.isFocused || !cb.setFocusState || !cb.isFocused())
            return;
        cb.setFocusState(false, std::nullopt);
        runMiddleFollowUps();
        return;
    case Action::AdjustRange:
        adjust(range);
        return;
    case Action::FinishRangeAdjust:
        if (!range)
            return;
        // The final range takes the same path as a drag step, then come the rebuild and save that
        // adjust leaves out.
        adjust(range);
        call(cb.refreshHistogram);
        call(cb.saveState);
        return;
    }
}

}  // namespace ui
