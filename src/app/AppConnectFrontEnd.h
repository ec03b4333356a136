// The connect front end as far as it exists: the connection-library client
// for USB phones and Wi-Fi discovery. Choosing a phone from what they find
// belongs to the connect and pairing views.
#pragma once

#include "ui/mainwindow/MainWindowServices.h"

#include <memory>

class WLanDiscoverManager;
class ZLVConnectivityOperator;

class AppConnectFrontEnd : public VQConnectFrontEnd {
public:
    AppConnectFrontEnd(std::shared_ptr<ZLVConnectivityOperator> connectivity, WLanDiscoverManager* discovery);

    void startUSBService() override;
    void startWlanDiscovery() override;
    void stopWlanDiscovery() override;

private:
    std::shared_ptr<ZLVConnectivityOperator> m_connectivity;
    WLanDiscoverManager* m_discovery;
};
