// The rule that picks the phone skin for a connection.
#pragma once

#include "PSSWindow/SkinProfile.h"
#include "Veloquin/ConnectionInfo.h"

namespace SkinProfile {

// The skin for a connection; empty when none fits (no connection, a tablet
// of another screen ratio or orientation).
QString chooseSkinName(const ConnectionInfo* info);

} // namespace SkinProfile
