/*
 * Drives a TaskbarProgress against a backend that records calls instead of talking to the shell,
 * then compares the recorded state, completed count and total with what the calls should show.
 * Most tests start from an Attached, which binds the progress to a widget and keeps a pointer to
 * the recording side. Calls made on a worker thread are queued for the GUI thread, so those tests
 * let the worker finish, pump the event loop, and only then look at the backend.
 */
#include "platform/TaskbarProgress.h"

#include "common/MessageCapture.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <climits>

#include <functional>
#include <memory>

namespace {

using State = TaskbarProgressState;

// Records what reaches the shell side and on which thread.
class ThreadCheckingBackend : public RecordingTaskbarBackend {
public:
    // Notes the calling thread before forwarding, so threads grows by one entry per backend call
    // while the base class keeps recording as usual.
    void setState(quintptr window, State state) override
    {
        threads.append(QThread::currentThread());
        RecordingTaskbarBackend::setState(window, state);
    }
    void setValue(quintptr window, quint64 completed, quint64 total) override
    {
        threads.append(QThread::currentThread());
        RecordingTaskbarBackend::setValue(window, completed, total);
    }
    QList<QThread*> threads;
};

// Member order matters: progress is declared last and so destroyed first, while the widget it is
// attached to still exists.
struct Attached {
    QWidget window;
    // Borrowed from progress, which owns the backend; it dangles once progress is reset or
    // destroyed.
    ThreadCheckingBackend* backend = nullptr;
    std::unique_ptr<TaskbarProgress> progress;

    Attached()
    {
        auto owned = std::make_unique<ThreadCheckingBackend>();
        // The raw pointer has to be taken here, because the move below leaves owned empty.
        backend = owned.get();
        progress = std::make_unique<TaskbarProgress>(nullptr, std::move(owned));
        progress->attach(&window);
    }
};

// Blocks until work has finished, so lambdas may capture the caller's locals by reference. Waiting
// processes no events, so whatever the work queued for the calling thread is still pending on
// return.
void runOnThread(const std::function<void()>& work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

}  // namespace

TEST(TaskbarProgress, EmptyRangeIsIndeterminateAndStaysSoWhenTheValueMoves)
{
    Attached a;
    // The range 0..0 asks for the indeterminate state, unlike 5..5 in the next test, which shows
    // as 0 of 1.
    a.progress->setRange(0, 0);
    EXPECT_EQ(a.backend->state(), State::Indeterminate);
    a.progress->setValue(7);
    EXPECT_EQ(a.backend->state(), State::Indeterminate);
    a.progress->setRange(0, 10);
    EXPECT_EQ(a.backend->state(), State::Normal);
}

TEST(TaskbarProgress, ValuesAreClampedIntoTheRange)
{
    // The backend gets offsets from the minimum, not raw values: 15 in 10..30 arrives as 15 - 10 =
    // 5 of 30 - 10 = 20.
    struct Case {
        State before;
        int minimum, maximum, value;
        State state;
        quint64 completed, total;
    };
    // The last row spans all of int. INT_MAX - INT_MIN is 4294967295, which overflows an int, so
    // the subtraction must be done in a wider type.
    const Case cases[] = {
        {State::Error, 0, 100, 50, State::Error, 50, 100},      // error keeps its colour
        {State::Paused, 0, 100, 20, State::Paused, 20, 100},    // so does paused
        {State::NoProgress, 0, 100, 150, State::Normal, 100, 100},
        {State::NoProgress, 0, 100, -5, State::Normal, 0, 100},
        {State::NoProgress, 10, 30, 15, State::Normal, 5, 20},
        {State::NoProgress, 5, 5, 5, State::Normal, 0, 1},      // minimum >= maximum
        {State::NoProgress, 9, 2, 4, State::Normal, 0, 1},
        {State::NoProgress, INT_MIN, INT_MAX, INT_MAX, State::Normal, 0xFFFFFFFFull, 0xFFFFFFFFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " value " << c.value);
        Attached a;
        // The state is set before the range and value, so those two calls are what must leave
        // Error and Paused alone. NoProgress is the starting state and needs no call.
        if (c.before == State::Error)
            a.progress->setError();
        else if (c.before == State::Paused)
            a.progress->setPaused();
        a.progress->setRange(c.minimum, c.maximum);
        a.progress->setValue(c.value);
        EXPECT_EQ(a.backend->state(), c.state);
        EXPECT_EQ(a.backend->completed(), c.completed);
        EXPECT_EQ(a.backend->total(), c.total);
    }
}

TEST(TaskbarProgress, StateSlotsReachTheBackend)
{
    Attached a;
    a.progress->setProgress(3, 10);
    // Neighbouring rows have different states, so a slot that did nothing would leave the previous
    // row's state behind and fail.
    const std::pair<void (TaskbarProgress::*)(), State> stateSlots[] = {
        {&TaskbarProgress::setIndeterminate, State::Indeterminate},
        {&TaskbarProgress::setNormal, State::Normal},
        {&TaskbarProgress::setPaused, State::Paused},
        {&TaskbarProgress::setError, State::Error},
        {&TaskbarProgress::clear, State::NoProgress},
    };
    for (const auto& [slot, state] : stateSlots) {
        (a.progress.get()->*slot)();
        EXPECT_EQ(a.backend->state(), state);
    }
}

TEST(TaskbarProgress, CallsBeforeAttachShowAtTheFirstAttach)
{
    auto owned = std::make_unique<ThreadCheckingBackend>();
    ThreadCheckingBackend* backend = owned.get();
    TaskbarProgress progress(nullptr, std::move(owned));
    progress.setRange(0, 200);
    progress.setValue(50);
    progress.setPaused();
    // The three calls above are only remembered; the backend hears of them when attach supplies a
    // window.
    EXPECT_EQ(backend->updateCount(), 0);
    EXPECT_FALSE(progress.isAttached());

    QWidget window;
    progress.attach(&window);
    EXPECT_TRUE(progress.isAttached());
    EXPECT_EQ(backend->window(), static_cast<quintptr>(window.winId()));
    EXPECT_EQ(backend->state(), State::Paused);
    EXPECT_EQ(backend->completed(), 50u);
    EXPECT_EQ(backend->total(), 200u);
}

TEST(TaskbarProgress, ShellNotReadyIsRetriedAtTheNextUpdate)
{
    struct Flaky : RecordingTaskbarBackend {
        int attempts = 0;
        // Fails on the first call and succeeds from the second on, like a shell that is still
        // starting.
        bool prepare() override { return ++attempts >= 2; }
    };
    auto owned = std::make_unique<Flaky>();
    Flaky* backend = owned.get();
    TaskbarProgress progress(nullptr, std::move(owned));
    QWidget window;
    progress.attach(&window);
    EXPECT_EQ(backend->updateCount(), 0);
    progress.setProgress(1, 4);
    // One attempt came from attach and one from setProgress, so nothing retries between updates.
    EXPECT_EQ(backend->attempts, 2);
    EXPECT_EQ(backend->completed(), 1u);
    EXPECT_EQ(backend->total(), 4u);
}

TEST(TaskbarProgress, WorkerThreadCallsArriveOnTheGuiThread)
{
    Attached a;
    // Attaching may already have called the backend, so the worker's effect is measured against
    // this count.
    const qsizetype callsAfterAttach = a.backend->threads.size();
    runOnThread([&] { a.progress->setProgress(5, 10); });
    EXPECT_EQ(a.backend->threads.size(), callsAfterAttach) << "nothing may run on the worker thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(a.backend->state(), State::Normal);
    EXPECT_EQ(a.backend->completed(), 5u);
    EXPECT_EQ(a.backend->total(), 10u);
    // An empty list would let the loop below pass without checking a thing.
    ASSERT_FALSE(a.backend->threads.isEmpty());
    for (QThread* t : a.backend->threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST(TaskbarProgress, WorkerThreadCallsKeepTheirOrder)
{
    Attached a;
    // The outcome depends on the order: 6 of 8 needs the 0..8 range before the value, and Error
    // survives only if nothing resets it afterwards.
    runOnThread([&] {
        a.progress->setRange(0, 0);
        a.progress->setRange(0, 8);
        a.progress->setValue(6);
        a.progress->setError();
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(a.backend->state(), State::Error);
    EXPECT_EQ(a.backend->completed(), 6u);
    EXPECT_EQ(a.backend->total(), 8u);
}

TEST(TaskbarProgress, FailedAttachWarnsOnce)
{
    testsupport::MessageCapture log;
    TaskbarProgress progress;
    progress.attach(nullptr);
    progress.attach(nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Taskbar progress attach failed: QWidget HWND unavailable")), 1);
    EXPECT_FALSE(progress.isAttached());
}

TEST(TaskbarProgress, AttachPostedForAWidgetDeletedBeforeDeliveryCountsAsNoWindow)
{
    testsupport::MessageCapture log;
    auto owned = std::make_unique<RecordingTaskbarBackend>();
    RecordingTaskbarBackend* backend = owned.get();
    TaskbarProgress progress(nullptr, std::move(owned));
    auto* window = new QWidget;
    runOnThread([&] { progress.attach(window); });
    // The attach is still queued at this point, so its delivery has to notice that the widget is
    // gone instead of using the pointer.
    delete window;
    QCoreApplication::processEvents();
    EXPECT_FALSE(progress.isAttached());
    EXPECT_EQ(backend->updateCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("Taskbar progress attach failed: QWidget HWND unavailable")), 1);
}

TEST(TaskbarProgress, AttachFromAWorkerThreadBindsOnTheGuiThread)
{
    Attached a;
    QWidget other;
    TaskbarProgress progress;
    runOnThread([&] { progress.attach(&other); });
    // The worker has returned, but the binding waits for the event loop of the GUI thread.
    EXPECT_FALSE(progress.isAttached());
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress.isAttached());
}
