// The mirroring window's services as test doubles start from: nothing
// around the window ("not there"), requests dropped.
#pragma once

#include "PSSWindow/PSSWindowQuietAnswers.h"

using PSSWindowServicesStub = PSSWindowQuietAnswers;
