#include "ui/about/AboutPopups.h"

#include "ui/about/HelpAddress.h"
#include "ui/about/HelpPopupWindowController.h"
#include "ui/about/LicenseInfoWindowController.h"
#include "ui/about/ZRAboutVeloquinWindowController.h"
#include "ui/dashboard/popups/MLPopupManager.h"

namespace about {

void registerPopups(MLPopupManager& registry, AboutUpdateService* updates)
{
    HelpAddress::registerDefaults();
    MLPopupManager* owner = &registry;
    registry.registerPopupClass(QStringLiteral("ZRAboutVeloquinWindowController"), [owner, updates] {
        return new ZRAboutVeloquinWindowController(*owner, updates);
    });
    registry.registerPopupClass(QStringLiteral("HelpPopupWindowController"), [] { return new HelpPopupWindowController; });
    registry.registerPopupClass(QStringLiteral("LicenseInfoWindowController"),
                                [] { return new LicenseInfoWindowController; });
}

void showAbout() { MLPopupManager::sharedInstance().showAboutPopup(); }

void showHelp() { MLPopupManager::sharedInstance().showHelpPopup(); }

}  // namespace about
