// The application's own version: the one Qt was told, else the build's.
#pragma once

#include <QString>

namespace platform {

QString applicationVersion();

} // namespace platform
