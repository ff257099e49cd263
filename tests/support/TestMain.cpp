// The main of every test executable: offscreen platform, settings in test mode (no test
// touches the user's settings), and a QApplication so async tests can run the event loop.
//
// Every test starts with the pointer where it is when the program starts, wherever the test
// before left it, so no widget starts out hovered by accident.
//
// Before the application goes, the work the tests left queued runs out: resumes of
// cancelled tasks, deferred deletions, processes killed and still to be reaped. Destroying
// the application would drop them, and a leak checker would take them for leaks.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Puts the pointer back where it was when the program started: what a test sees when it
// runs alone.
class PointerHome : public ::testing::EmptyTestEventListener {
public:
    explicit PointerHome(QPoint home) : m_home(home) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        if (QCursor::pos() != m_home) QCursor::setPos(m_home);
    }

private:
    QPoint m_home;
};

// Runs posted events, deferred deletions and ready sockets until none is left at once.
bool runWhatIsQueued() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    bool handled = false;
    for (int round = 0; round < 10'000; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return handled;
        handled = true;
    }
    return handled;
}

// What is queued runs; then, while something keeps coming (a killed process's end reaches
// the loop a moment after the kill), the loop waits a little for more, a bounded number of
// times.
void drainQueuedWork() {
    constexpr int kQuietRounds = 3;
    for (int quiet = 0, rounds = 0; quiet < kQuietRounds && rounds < 50; ++rounds) {
        if (runWhatIsQueued()) {
            quiet = 0;
            continue;
        }
        ++quiet;
        QTimer::singleShot(20, [] {});
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TolvikTests");
    QApplication::setApplicationName("tolvik-tests");
    ::testing::UnitTest::GetInstance()->listeners().Append(new PointerHome(QCursor::pos()));
    const int result = RUN_ALL_TESTS();
    drainQueuedWork();
    return result;
}
