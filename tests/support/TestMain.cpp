// The main of every test executable: offscreen platform, settings in a folder of the
// program's own, and a QApplication so async tests can run the event loop.
//
// The settings folder is made for each run of a program and removed at its end: no test
// touches the user's settings, and the programs CTest runs side by side (one per test)
// never read what another one is writing, such as the accent theme a test sets for a while.
//
// The fonts are those of a configuration beside the test programs (fonts.conf, made by the
// build), which names the font files the setup installs and no others: text is measured and
// wrapped the same way whatever other fonts the machine has. A named file that is missing
// stops the program at start with a message naming it (and the package it comes with), as
// tests run with a font missing would fail far from the cause, or pass on a stand-in.
//
// Every test starts with the pointer where it is when the program starts, wherever the test
// before left it, and with no mouse button held, so no widget starts out hovered or pressed
// by accident.
//
// Before the application goes, the work the tests left queued runs out: resumes of
// cancelled tasks, deferred deletions, processes killed and still to be reaped. Destroying
// the application would drop them, and a leak checker would take them for leaks.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

// Puts the pointer back where it was when the program started, with no button held: what a
// test sees when it runs alone. QTest's double click leaves its button held in QTest's own
// state and the application's, so a later QTest::mouseMove would drag instead of moving the
// pointer, and a press would not be the first.
class PointerHome : public ::testing::EmptyTestEventListener {
public:
    explicit PointerHome(QPoint home) : m_home(home) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        const Qt::MouseButtons held = QTestPrivate::qtestMouseButtons | QGuiApplication::mouseButtons();
        if (held != Qt::NoButton) {
            QWidget nowhere; // a release to no widget of a test's
            for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
                if (held & button) QTest::mouseRelease(&nowhere, button);
            }
        }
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

// Points fontconfig at the tests' own configuration; its path, or none when it is missing.
std::optional<QString> useTestFonts() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const std::filesystem::path config = program.parent_path() / "fonts.conf";
    if (!std::filesystem::exists(config, error)) return std::nullopt;
    const QString path = QString::fromStdString(config.string());
    qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
    return path;
}

// What is wrong with the font files the configuration at `config` accepts (each <glob> of
// its <acceptfont>, a whole path, after a comment naming its package): the first one
// missing, or a configuration that cannot be read; empty when every file is there.
QString fontFileProblem(const QString& config) {
    QFile file(config);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("%1 cannot be read").arg(config);
    QXmlStreamReader xml(&file);
    bool accepted = false;
    QString package;
    int files = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("acceptfont")) accepted = true;
            else if (accepted && xml.name() == QLatin1String("glob")) {
                const QString path = xml.readElementText();
                ++files;
                if (!QFile::exists(path)) {
                    return QStringLiteral("the tests need the font file %1, which is missing: install %2 (tools/setup does)")
                        .arg(path, package.isEmpty() ? QStringLiteral("its package") : package);
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("acceptfont")) accepted = false;
            break;
        case QXmlStreamReader::Comment:
            if (accepted) package = xml.text().trimmed().toString();
            break;
        default: break;
        }
    }
    if (xml.hasError()) return QStringLiteral("%1 cannot be read: %2").arg(config, xml.errorString());
    if (files == 0) return QStringLiteral("%1 names no font file").arg(config);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::optional<QString> fontConfig = useTestFonts();
    if (!fontConfig) {
        std::fprintf(stderr, "fonts.conf is missing beside the test program: build it with CMake\n");
        return 1;
    }
    if (const QString problem = fontFileProblem(*fontConfig); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // A death test's child (the program run again for one statement) keeps its parent's
    // folder, which it inherits with the environment.
    const bool deathTestChild = std::any_of(argv, argv + argc, [](const char* arg) {
        return std::string_view(arg).starts_with("--gtest_internal_run_death_test");
    });
    std::optional<QTemporaryDir> configHome;
    if (!deathTestChild) {
        configHome.emplace();
        if (!configHome->isValid()) return 1;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome->path()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TolvikTests");
    QApplication::setApplicationName("tolvik-tests");
    ::testing::UnitTest::GetInstance()->listeners().Append(new PointerHome(QCursor::pos()));
    const int result = RUN_ALL_TESTS();
    // Work still running on the pool hands its result to a coroutine waiting on the main
    // thread: let it finish (on a loaded machine it may outlast the quiet rounds below), so
    // that what it posts runs and the waiting coroutine ends instead of leaking at exit.
    QThreadPool::globalInstance()->waitForDone();
    drainQueuedWork();
    return result;
}
