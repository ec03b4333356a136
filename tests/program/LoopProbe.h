// Watches the program's main loop from outside: every 50 ms it sends one of
// the program's windows the window manager's ping, which the toolkit answers
// from its main thread. A ping answered late is a turn of the loop that kept
// the screen frozen; it is reported with the lines the program logged
// meanwhile, which name what ran.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace programtest {

class LoopProbe {
public:
    LoopProbe();
    ~LoopProbe();

    // Starts pinging the windows of process pid on the display, whose
    // standard error goes to logPath. Ends an earlier watch first. The
    // display's server process, when given, has its waits for a processor
    // left out too: a reply the program waits for is late by them.
    void begin(const QString& display, const QString& authorityFile, qint64 pid, const QString& logPath,
               qint64 serverPid = 0);
    // Stops pinging; answers every ping answered later than the limit, one
    // line each, apart from those within a start-up of the program (below).
    // Pings the process never answered are left out: it ended or was ended.
    QStringList end();
    // The late answers judged so far, as end() would answer them, while the
    // watch goes on.
    QStringList stallsSoFar() const;
    // The late answers of the last watch that fell within a start-up the
    // program's log marks: they are reported, never judged.
    QStringList startUps() const { return m_startUps; }
    bool watching() const;
    // Waits until the program answers a ping sent after the call: whatever
    // it was late with has been heard and judged, however busy the machine.
    bool waitForAnswer(int timeoutMs);

private:
    struct Run;
    std::unique_ptr<Run> m_run;
    QStringList m_startUps;
};

// Nanoseconds the main thread of process pid has waited for a processor
// (0 once it is gone): a busy machine's share of a time a test measures.
qint64 mainThreadWaitedForCpuNs(qint64 pid);

} // namespace programtest
