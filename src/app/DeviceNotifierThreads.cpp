// Thread set-up and stop of the two notifiers.
#include "app/DeviceNotifierThreads.h"

#include "Veloquin/USBAttachWatcher.h"
#include "common/NetworkChangeNotifier.h"
#include "platform/QtLog.h"

#include <pthread.h>

namespace {

DeviceNotifierThreads::Bodies processWideBodies()
{
    DeviceNotifierThreads::Bodies bodies;
    bodies.runUSBNotifier = [] {
        if (addUSBNotifier() != 1)
            VQ_LOG_WARN("ZRAppDelegate") << "USB arrivals are not watched";
        USBAttachWatcher::shared().runUSBNotifierLoop();
        removeUSBNotifier();
    };
    bodies.stopUSBNotifier = [] { USBAttachWatcher::shared().stopUSBNotifierLoop(); };
    bodies.runNetworkNotifier = [] { CreateNetworkChangeNotifier(); };
    bodies.stopNetworkNotifier = [] { RemoveNetworkChangeNotifier(); };
    return bodies;
}

} // namespace

DeviceNotifierThreads::DeviceNotifierThreads()
    : DeviceNotifierThreads(processWideBodies())
{
}

DeviceNotifierThreads::DeviceNotifierThreads(Bodies bodies)
    : m_bodies(std::move(bodies))
{
}

DeviceNotifierThreads::~DeviceNotifierThreads()
{
    stopDeviceNotify();
    stopNetworkNotifier();
    join();
}

void DeviceNotifierThreads::startDeviceNotify()
{
    if (m_usbThread.joinable())
        return;
    m_usbThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "USBNotifier");
        m_bodies.runUSBNotifier();
    });
}

void DeviceNotifierThreads::startNetworkNotifier()
{
    if (m_networkNotiThread.joinable())
        return;
    m_networkNotiThread = std::thread([this] {
        // The system keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), "networknotifier");
        m_bodies.runNetworkNotifier();
    });
}

void DeviceNotifierThreads::stopDeviceNotify()
{
    if (m_usbThread.joinable())
        m_bodies.stopUSBNotifier();
}

void DeviceNotifierThreads::stopNetworkNotifier()
{
    if (m_networkNotiThread.joinable())
        m_bodies.stopNetworkNotifier();
}

void DeviceNotifierThreads::join()
{
    if (m_usbThread.joinable())
        m_usbThread.join();
    if (m_networkNotiThread.joinable())
        m_networkNotiThread.join();
}
