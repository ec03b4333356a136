// The makers of the session's real input channels, for the application (and
// tests) to put into the session's child makers.
#pragma once

#include "PSSSession/PSSChildFactory.h"
#include "UIBC/PSSInputTiming.h"
#include "Veloquin/MirroringPorts.h"

// UIBC on the port the phone announced, EventShare on the given phone port.
void addInputChannelMakers(PSSChildMakers& makers, const PSSInputTiming& timing = {},
                           quint16 eventSharePort = MirroringPorts{}.eventShare);
