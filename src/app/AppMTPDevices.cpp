// Starting and stopping the MTP stack with the application.
#include "app/AppMTPDevices.h"

#include "MTPBrowser/MTPCore/MTPDeviceAccess.h"
#include "Veloquin/DeviceConfig.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXUsbBackend.h"
#include "platform/QtLog.h"

#include <algorithm>
#include <cstdlib>

namespace {
const char* const kTag = "AppMTPDevices";
}

QString AppMTPDevices::simulatedBusPath()
{
    return QString::fromLocal8Bit(std::getenv(kSimulatedBusVariable));
}

AppMTPDevices::AppMTPDevices()
{
    MTPDeviceAccess::install();
    const QString simulated = simulatedBusPath();
    if (simulated.isEmpty()) {
        m_usb = qxmtp::createLibusbBackend();
    } else {
        VQ_LOG_INFO(kTag) << "phones over MTP on the simulated USB bus " << simulated;
        m_usb = qxmtp::createSimBusBackend(simulated.toStdString());
    }
    if (!m_usb || m_usb->start() != qxmtp::kIOReturnSuccess) {
        VQ_LOG_WARN(kTag) << "no USB access: phones are not reached over MTP";
        m_usb.reset();
        return;
    }
    // The maker's phone products, but never one in a PTP-only mode.
    const DeviceConfig config = DeviceConfig::current();
    qxmtp::QXMTPConfig mtp;
    mtp.vendorId = config.vendorId;
    for (std::uint32_t product = config.productIdFirst; product <= config.productIdLast; ++product) {
        if (std::find(config.ptpProductIds.begin(), config.ptpProductIds.end(), product) == config.ptpProductIds.end())
            mtp.productIds.push_back(product);
    }
    m_matcher = std::make_unique<qxmtp::QXMTPMatcher>(*m_usb, mtp, qxmtp::QXMTPMatcher::propertiesFromEnvironment());
    if (m_matcher->start() != qxmtp::kIOReturnSuccess) {
        VQ_LOG_WARN(kTag) << "the MTP matcher did not start";
        m_matcher.reset();
    }
}

AppMTPDevices::~AppMTPDevices()
{
    if (m_matcher)
        m_matcher->stop();
    if (m_usb)
        m_usb->stop();
    m_matcher.reset();
}
