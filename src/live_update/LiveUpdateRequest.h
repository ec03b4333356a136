// One request to the update service on the calling thread's event loop: a
// time-out, no retry, the answer handed to a callback.
#pragma once

#include "live_update/LiveUpdateReply.h"

#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace LiveUpdateRequest {

// The reply object, or none when the address is not http(s), the service
// cannot be reached, the time-out passes or the body is no JSON object. The
// HTTP status is not read: the service answers in its body.
using Done = std::function<void(std::optional<LiveUpdateReply> reply)>;

// Sends the request through the manager and returns at once; done runs once,
// later, on the manager's thread. Deleting the manager ends the request and
// done never runs.
void send(QNetworkAccessManager& manager, const QString& url, int timeoutMs, Done done);

} // namespace LiveUpdateRequest
