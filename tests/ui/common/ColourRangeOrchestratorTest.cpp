/*
 * Drives the orchestrator against a fake window and compares the exact sequence of callbacks that
 * each action causes. FakeWindow holds the state that the query callbacks read, and the acting
 * callbacks append one text line each to its call log. The table test sets up a window, sends one
 * action and compares the log with the expected list, where an empty list means the action was
 * refused or had nothing to do. The remaining tests cover an unavailable window, callbacks left
 * empty and an orchestrator that has been moved.
 */
#include "ui/common/ColourRangeOrchestrator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using ui::ColourRangeOrchestrator;
using Action = ColourRangeOrchestrator::Action;
using Range = ColourRangeOrchestrator::Range;

namespace {

// Default stream formatting writes 5.0 as "5" and 100.0 as "100", which keeps the expected call
// texts short. It rounds to six significant digits, so closer differences would not show in the
// log.
std::string text(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// A window whose state the callbacks read, recording every call that acts.
struct FakeWindow {
    bool available = true;
    Range current = std::pair{0.0, 10.0};
    Range data = std::pair{0.0, 100.0};
    Range full = std::pair{0.0, 100.0};
    Range percentile = std::pair{5.0, 95.0};
    bool focused = false;
    Range focus;
    std::vector<std::string> calls;

    // Each lambda captures this, so the window must stay at the same address and outlive the
    // orchestrator that uses them. In return, a field changed after this call is seen by the next
    // action.
    ColourRangeOrchestrator::Callbacks callbacks()
    {
        ColourRangeOrchestrator::Callbacks cb;
        cb.isAvailable = [this] { return available; };
        cb.currentRange = [this] { return current; };
        cb.dataLimits = [this] { return data; };
        cb.fullDataRange = [this] { return full; };
        // This query is logged too, which shows that the percentage arrives unchanged and that the
        // limits were asked for even when none come back.
        cb.percentileLimits = [this](double p) {
            calls.push_back("percentileLimits " + text(p));
            return percentile;
        };
        cb.showRange = [this](double lo, double hi) { calls.push_back("showRange " + text(lo) + " " + text(hi)); };
        cb.applyRange = [this](double lo, double hi, bool automatic) {
            calls.push_back("applyRange " + text(lo) + " " + text(hi) + (automatic ? " auto" : " manual"));
        };
        cb.isFocused = [this] { return focused; };
        cb.focusRange = [this] { return focus; };
        // The range is written only when one is passed, so turning focus off with no range logs
        // just "setFocusState off".
        cb.setFocusState = [this](bool on, Range r) {
            calls.push_back(std::string("setFocusState ") + (on ? "on" : "off")
                            + (r ? " " + text(r->first) + " " + text(r->second) : ""));
        };
        cb.syncRangeInputs = [this] { calls.push_back("syncRangeInputs"); };
        cb.refreshDisplay = [this] { calls.push_back("refreshDisplay"); };
        cb.applyRangeToView = [this] { calls.push_back("applyRangeToView"); };
        cb.refreshHistogram = [this] { calls.push_back("refreshHistogram"); };
        cb.saveState = [this] { calls.push_back("saveState"); };
        return cb;
    }
};

using Calls = std::vector<std::string>;
// Resetting and applying a percentile are followed by all five calls. Changing the focus uses only
// the middle three, so it neither syncs the inputs nor saves.
const Calls kAll{"syncRangeInputs", "refreshDisplay", "applyRangeToView", "refreshHistogram", "saveState"};
const Calls kMiddle{"refreshDisplay", "applyRangeToView", "refreshHistogram"};

Calls concat(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(ColourRangeOrchestrator, EachActionRunsItsCallsInOrder)
{
    struct Case {
        const char* name;
        std::function<void(FakeWindow&)> setup;
        Action action;
        std::optional<double> percentage;
        Range range;
        Calls expected;
    };
    // Closeness to the limits is judged relative to their size. In the second row the upper end is
    // off by 5e-8, which is more than 1e-9 but only 5e-10 of 100, so the reset does nothing.
    const Case cases[] = {
        {"reset to data limits", {}, Action::ResetToDataLimits, {}, {},
         concat({"applyRange 0 100 auto"}, kAll)},
        {"reset when within 1e-9 of the limits", [](FakeWindow& w) { w.current = std::pair{1e-10, 100.0 + 5e-8}; },
         Action::ResetToDataLimits, {}, {}, {}},
        {"reset of a large range differing by a relative 1e-10",
         [](FakeWindow& w) {
             // The ends differ here by 1e-4 and 0.1. An absolute tolerance of 1e-9 would see a
             // change, but the relative one does not.
             w.data = std::pair{1e6, 1e9};
             w.current = std::pair{1e6 * (1 + 1e-10), 1e9 * (1 - 1e-10)};
         },
         Action::ResetToDataLimits, {}, {}, {}},
        {"reset without data limits", [](FakeWindow& w) { w.data.reset(); }, Action::ResetToDataLimits, {}, {}, {}},
        {"percentile", {}, Action::ApplyPercentile, 99.0, {},
         concat({"percentileLimits 99", "showRange 5 95", "applyRange 5 95 manual"}, kAll)},
        {"percentile without a percentage", {}, Action::ApplyPercentile, {}, {}, {}},
        {"percentile without limits", [](FakeWindow& w) { w.percentile.reset(); }, Action::ApplyPercentile, 98.0,
         {}, {"percentileLimits 98"}},
        {"focus the current range", {}, Action::FocusCurrentRange, {}, {},
         concat({"setFocusState on 0 10"}, kMiddle)},
        {"focus on the full data range", [](FakeWindow& w) { w.current = w.full; }, Action::FocusCurrentRange, {},
         {}, {}},
        {"focus again on the same range",
         [](FakeWindow& w) {
             // Focus is already on with the same range, so repeating the action must not trigger
             // another redraw.
             w.focused = true;
             w.focus = w.current;
         },
         Action::FocusCurrentRange, {}, {}, {}},
        {"focus on a new range while focused",
         [](FakeWindow& w) {
             // Focus is already on, but 20 to 30 differs from the current 0 to 10, so the focus
             // moves to the current range.
             w.focused = true;
             w.focus = std::pair{20.0, 30.0};
         },
         Action::FocusCurrentRange, {}, {}, concat({"setFocusState on 0 10"}, kMiddle)},
        {"clear focus", [](FakeWindow& w) { w.focused = true; }, Action::ClearFocus, {}, {},
         concat({"setFocusState off"}, kMiddle)},
        {"clear focus while off", {}, Action::ClearFocus, {}, {}, {}},
        {"adjust orders the ends", {}, Action::AdjustRange, {}, std::pair{5.0, 2.0},
         {"showRange 2 5", "applyRange 2 5 manual", "refreshDisplay", "applyRangeToView"}},
        {"adjust without a range", {}, Action::AdjustRange, {}, {}, {}},
        {"finish adjusting", {}, Action::FinishRangeAdjust, {}, std::pair{1.0, 3.0},
         {"showRange 1 3", "applyRange 1 3 manual", "refreshDisplay", "applyRangeToView", "refreshHistogram",
          "saveState"}},
        {"finish without a range", {}, Action::FinishRangeAdjust, {}, {}, {}},
        {"unknown action", {}, static_cast<Action>(17), 99.0, std::pair{1.0, 2.0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case keeps the log free of calls from earlier rows.
        FakeWindow window;
        if (c.setup)
            c.setup(window);
        ColourRangeOrchestrator orchestrator(window.callbacks());
        orchestrator.handleAction(c.action, c.percentage, c.range);
        EXPECT_EQ(window.calls, c.expected);
    }
}

TEST(ColourRangeOrchestrator, UnavailableWindowTakesNoAction)
{
    // An empty isAvailable callback counts the same as one that returns false.
    for (bool missing : {false, true}) {
        FakeWindow window;
        window.available = false;
        // With focus on, ClearFocus would have work to do, so an empty log shows that availability
        // stopped it.
        window.focused = true;
        ColourRangeOrchestrator::Callbacks cb = window.callbacks();
        if (missing)
            cb.isAvailable = nullptr;
        ColourRangeOrchestrator orchestrator(std::move(cb));
        // The actions are walked by number, each with a percentage and a range, so a missing
        // argument cannot be what keeps the log empty.
        for (int a = 0; a <= 5; ++a)
            orchestrator.handleAction(static_cast<Action>(a), 99.0, std::pair{1.0, 2.0});
        EXPECT_TRUE(window.calls.empty());
    }
}

TEST(ColourRangeOrchestrator, MissingCallbacksAreSkipped)
{
    // Finishing still rebuilds the histogram and saves without show and apply.
    FakeWindow window;
    ColourRangeOrchestrator::Callbacks cb = window.callbacks();
    // Without these two callbacks the refreshDisplay and applyRangeToView steps drop out as well,
    // although both are still set. Only the closing histogram and save steps remain.
    cb.showRange = nullptr;
    cb.applyRange = nullptr;
    ColourRangeOrchestrator finishing(std::move(cb));
    finishing.handleAction(Action::FinishRangeAdjust, std::nullopt, std::pair{1.0, 2.0});
    EXPECT_EQ(window.calls, (Calls{"refreshHistogram", "saveState"}));

    // Empty follow-ups are skipped; the rest still run in order.
    FakeWindow sparse;
    // cb was moved from above, so it gets a whole new set of callbacks before being used again.
    cb = sparse.callbacks();
    cb.syncRangeInputs = nullptr;
    cb.applyRangeToView = nullptr;
    ColourRangeOrchestrator resetting(std::move(cb));
    resetting.handleAction(Action::ResetToDataLimits);
    EXPECT_EQ(sparse.calls, (Calls{"applyRange 0 100 auto", "refreshDisplay", "refreshHistogram", "saveState"}));

    // The orchestrator moves with its callbacks.
    FakeWindow moved;
    ColourRangeOrchestrator original(moved.callbacks());
    ColourRangeOrchestrator target = std::move(original);
    // Focus is off in the window, so the first call does nothing. Once the flag is set, the same
    // target acts, which shows that the moved callbacks still read the live window.
    target.handleAction(Action::ClearFocus);
    EXPECT_TRUE(moved.calls.empty());
    moved.focused = true;
    target.handleAction(Action::ClearFocus);
    EXPECT_EQ(moved.calls, concat({"setFocusState off"}, kMiddle));
}
