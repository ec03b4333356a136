// One synchronous request to the update service, on whatever thread calls it:
// its own network access manager and event loop, a time-out, no retry.
#pragma once

#include "live_update/LiveUpdateReply.h"

#include <QString>

#include <optional>

namespace LiveUpdateRequest {

// The reply object, or none when the address is not http(s), the service
// cannot be reached, the time-out passes or the body is no JSON object. The
// HTTP status is not read: the service answers in its body.
std::optional<LiveUpdateReply> requestWithApiURL(const QString& url, int timeoutMs);

} // namespace LiveUpdateRequest
