// The About window's update check, answered by the live-update controller.
#pragma once

#include "live_update/LiveUpdateController.h"
#include "ui/about/ZRAboutVeloquinWindowController.h"

class AppAboutUpdates final : public AboutUpdateService {
public:
    explicit AppAboutUpdates(LiveUpdateController& updates) : m_updates(updates) {}

    void checkUpdateForInformationPopUp(std::function<void(bool newer)> done) override
    {
        m_updates.checkUpdateForInformationPopUp(std::move(done));
    }
    void showLiveUpdatePopup() override { m_updates.showUpdatePopup(); }
    void setIsUpdateInZRAbout(bool inAbout) override { m_updates.setIsUpdateInZRAbout(inAbout); }

private:
    LiveUpdateController& m_updates;
};
