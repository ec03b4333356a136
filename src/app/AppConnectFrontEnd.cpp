// Starts the library client once and Wi-Fi discovery when it is not running.
#include "app/AppConnectFrontEnd.h"

#include "Veloquin/ZLVConnectivityOperator.h"
#include "WLanDiscovery/WLanDiscoverManager.h"

AppConnectFrontEnd::AppConnectFrontEnd(std::shared_ptr<ZLVConnectivityOperator> connectivity,
                                       WLanDiscoverManager* discovery)
    : m_connectivity(std::move(connectivity))
    , m_discovery(discovery)
{
}

void AppConnectFrontEnd::startUSBService()
{
    if (m_connectivity && m_connectivity->state() == ZROperatorStateStopped)
        m_connectivity->start();
}

void AppConnectFrontEnd::startWlanDiscovery()
{
    if (m_discovery && !m_discovery->isActive())
        m_discovery->startDiscoverNetwork();
}

void AppConnectFrontEnd::stopWlanDiscovery()
{
    if (m_discovery && m_discovery->isActive())
        m_discovery->stopDiscovery();
}
