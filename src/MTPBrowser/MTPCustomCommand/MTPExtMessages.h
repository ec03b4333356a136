// A vendor exchange's request (operation parameters, control message, data
// phase) and the phone's response.
#pragma once

#include "MTPBrowser/MTPCustomCommand/MTPExtControlInfo.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

struct MTPExtRequest {
    QList<std::uint32_t> opParams; // at most five are sent
    MTPExtControlInfo info;
    QByteArray data;
};

struct MTPExtResponse {
    // The phone's response code; the general error until a response arrives.
    std::int32_t errorCode = 0x2002;
    QList<std::uint32_t> responseParams;
    QByteArray data;
};
