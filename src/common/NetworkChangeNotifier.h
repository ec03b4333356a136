// Watches the system's IPv4 and IPv6 address configuration from a thread of its
// own and announces each change: "UPDATE_QR_IMAGE" every time, "NETWORK_CHANGED"
// every second time. Both are posted without sender or user info on that thread.
#pragma once

inline constexpr const char* kUpdateQRImageNotification = "UPDATE_QR_IMAGE";
inline constexpr const char* kNetworkChangedNotification = "NETWORK_CHANGED";

// Watches on the calling thread until RemoveNetworkChangeNotifier; returns at
// once, watching nothing, when the watch cannot be set up. One watch at a time.
void CreateNetworkChangeNotifier();

// Ends the watch; safe from any thread. When it comes before the watch has been
// set up, that watch ends as soon as it is, so a quick quit cannot be missed.
void RemoveNetworkChangeNotifier();

// Called by the main window controller when it changes its view; it has no
// effect on what is posted.
void SetPostNotification(bool post);
