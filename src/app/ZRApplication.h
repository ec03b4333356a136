// The application object: runs the launch steps and the event loop, and
// carries the quit protocol, whose answer the delegate may give later.
#pragma once

#include <QObject>

#include <functional>

class ZRApplicationDelegate {
public:
    enum TerminateReply { TerminateNow, TerminateCancel, TerminateLater };

    virtual ~ZRApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual TerminateReply applicationShouldTerminate() { return TerminateNow; }
    virtual void applicationWillTerminate() {}
    // A further start of the application: answers whether the platform should
    // go on handling it (it does nothing more here).
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) { return true; }
};

class ZRApplication : public QObject {
    Q_OBJECT
public:
    // exitLoop ends the event loop with a code; by default the Qt application's.
    explicit ZRApplication(ZRApplicationDelegate* delegate, std::function<void(int)> exitLoop = {});

    // The launch steps; false when one of them ended the application.
    bool finishLaunching();
    // The launch steps, then the event loop unless a launch step terminated.
    int run();

    // Asks the delegate and ends the application, at once or at its later answer.
    // A request while an answer is pending adds nothing.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool isTerminationPending() const { return m_pending; }
    bool hasTerminated() const { return m_terminated; }

    // A further start reached this process.
    void reopen(bool hasVisibleWindows);

signals:
    void willTerminate();

private:
    void finishTermination();

    ZRApplicationDelegate* m_delegate;
    std::function<void(int)> m_exitLoop;
    bool m_pending = false;
    bool m_terminated = false;
};
