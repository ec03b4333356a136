// Plain entry points for the menus: registering the About, help and notice
// popups with the registry, and opening About or help from anywhere.
#pragma once

class AboutUpdateService;
class MLPopupManager;

namespace about {

// Registers the three popup classes' makers; updates may be null (no update check).
void registerPopups(MLPopupManager& registry, AboutUpdateService* updates);
void showAbout();
void showHelp();

}  // namespace about
