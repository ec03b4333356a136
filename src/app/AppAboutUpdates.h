// The About window's update check, answered by the live-update controller.
#pragma once

#include "live_update/LiveUpdateController.h"
#include "ui/about/ZRAboutVeloquinWindowController.h"

class AppAboutUpdates final : public AboutUpdateService {
public:
    explicit AppAboutUpdates(LiveUpdateController& updates) : m_updates(updates) {}

    void checkUpdateForInformationPopUp(std::function<void(Answer answer)> done) override
    {
        m_updates.checkUpdateForInformationPopUp([done = std::move(done)](LiveUpdateController::AboutCheck check) {
            if (!done)
                return;
            switch (check) {
            case LiveUpdateController::AboutCheck::Offered: done(Answer::Newer); break;
            case LiveUpdateController::AboutCheck::NoOffer: done(Answer::Latest); break;
            case LiveUpdateController::AboutCheck::NoAnswer: done(Answer::Failed); break;
            }
        });
    }
    void showLiveUpdatePopup() override { m_updates.showUpdatePopup(); }
    void setIsUpdateInZRAbout(bool inAbout) override { m_updates.setIsUpdateInZRAbout(inAbout); }

private:
    LiveUpdateController& m_updates;
};
