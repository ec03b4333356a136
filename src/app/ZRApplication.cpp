// The application object's launch, reopen and quit protocol.
#include "app/ZRApplication.h"

#include "platform/QtLog.h"

#include <QCoreApplication>

namespace {
const char* const kTag = "ZRApplication";
}

ZRApplication::ZRApplication(ZRApplicationDelegate* delegate, std::function<void(int)> exitLoop)
    : m_delegate(delegate)
    , m_exitLoop(std::move(exitLoop))
{
    if (!m_exitLoop)
        m_exitLoop = [](int code) { QCoreApplication::exit(code); };
}

bool ZRApplication::finishLaunching()
{
    m_delegate->applicationWillFinishLaunching();
    if (m_terminated)
        return false;
    m_delegate->applicationDidFinishLaunching();
    return !m_terminated;
}

int ZRApplication::run()
{
    // A launch step may end the process before the loop runs: exit() then
    // would not reach a loop that has not started.
    if (!finishLaunching())
        return 0;
    return QCoreApplication::exec();
}

void ZRApplication::terminate()
{
    if (m_terminated || m_pending)
        return;
    switch (m_delegate->applicationShouldTerminate()) {
    case ZRApplicationDelegate::TerminateNow:
        finishTermination();
        break;
    case ZRApplicationDelegate::TerminateLater:
        m_pending = true;
        break;
    case ZRApplicationDelegate::TerminateCancel:
        break;
    }
}

void ZRApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!m_pending)
        return;
    m_pending = false;
    if (shouldTerminate)
        finishTermination();
}

void ZRApplication::reopen(bool hasVisibleWindows)
{
    VQ_LOG_INFO(kTag) << "reopen";
    m_delegate->applicationShouldHandleReopen(hasVisibleWindows);
}

void ZRApplication::finishTermination()
{
    m_terminated = true;
    m_delegate->applicationWillTerminate();
    emit willTerminate();
    m_exitLoop(0);
}
