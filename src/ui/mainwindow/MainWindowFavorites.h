// The main window controller's side of the phone's favourite apps: the
// keeper's host, reading the dashboard's list and reaching the connection
// controller and the mirroring window through the favourites' services.
#pragma once

#include "ui/favorites/FavoriteAppsKeeper.h"

#include <memory>

class VeloquinMainWindowController;

std::unique_ptr<FavoriteAppsHost> makeFavoritesHost(VeloquinMainWindowController& controller);
