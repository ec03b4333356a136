// Fetches of notification icons and thumbnails from the phone's HTTP server,
// one at a time on the shared notification queue. Only plain http to the
// phone is fetched; bodies are bounded and decoded under an allocation limit.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>

namespace NotificationImageFetch {

enum class Kind { Icon, Thumbnail };

constexpr int kRequestTimeoutMs = 10'000;
constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;
constexpr int kMaxIconSide = 512;
constexpr int kMaxThumbnailSide = 2048;
constexpr int kIconAttempts = 3;

// The phone's address as the fetches see it. A loopback host means a USB
// connection, where the phone's server is reached through one forwarded port.
struct Phone {
    QString host;
    quint16 usbHttpPort = 0;
};

// Whether the address may be fetched: http, the phone's host, and over USB
// only the phone's HTTP port (none while that port is 0).
bool isAllowed(const QUrl& url, const Phone& phone);

// An image of the bytes, scaled down so that neither side exceeds maxSide;
// null when they are no image the decoder accepts within its limit.
QImage decode(const QByteArray& bytes, int maxSide);

// Queues one fetch. done runs on the main thread with the image, or a null
// image when every attempt failed, the body was no image, or the address is
// not allowed (logged, nothing requested). A fetch still waiting when the
// queue is cleared never runs and done is not called.
void queue(const QString& url, Kind kind, const Phone& phone, std::function<void(const QImage&)> done);

// Drops every fetch still waiting (the running one finishes).
void cancelWaiting();

} // namespace NotificationImageFetch
