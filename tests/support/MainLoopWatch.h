// Watches how long the main thread stays away from its event loop. A turn is
// the handling of one event that the loop delivered, from its start to the
// loop's next chance to run, less the time nested loops (a modal dialog, a
// wait inside a handler) spent turning and the time the thread waited for a
// processor on a busy machine. A turn longer than the limit (250 ms, longer
// under a sanitizer, VQ_MAIN_LOOP_LIMIT_MS to change it) is reported with
// the event and its receiver (MainLoopWatchGTest.cpp says when it fails the
// running test).
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace vqtest {

class MainLoopWatch {
public:
    // Turns taken while one is alive are reported but judged by no test: the
    // start-up a test declares (a first OpenGL context, a large fixture
    // built through the loop on purpose).
    class StartUp {
    public:
        StartUp();
        ~StartUp();
        StartUp(const StartUp&) = delete;
        StartUp& operator=(const StartUp&) = delete;
    };

    // The limit in force, in milliseconds of the thread's own time.
    static int limitMs();
    // The longest turn since the start or the last reset, in milliseconds,
    // and what ran in it.
    static int longestTurnMs(QString* what = nullptr);
    static void resetLongest();
    // Starts the heartbeat that tells nested loops apart from one long
    // handler; the application calls it once it exists.
    static void start();
};

// QApplication whose every event on the main thread is timed by the watch.
class WatchedApplication : public QApplication {
public:
    WatchedApplication(int& argc, char** argv);
    ~WatchedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

// Called on the main thread for each turn over the limit, with its line and
// whether a declared start-up was under way; without one, the line goes to
// standard error.
void setMainLoopStallHandler(std::function<void(const QString& line, bool declared)> handler);

// Makes each turn over the limit outside a declared start-up a line of the
// running test's failure, or with VQ_MAIN_LOOP_WATCH=report a line of its output.
void installMainLoopWatchListener();

} // namespace vqtest
