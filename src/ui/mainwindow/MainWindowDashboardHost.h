// What the dashboard is given of the main window controller that owns it.
#pragma once

#include "ui/dashboard/DashboardServices.h"

class VeloquinMainWindowController;

DashboardHost makeDashboardHost(VeloquinMainWindowController& controller);
