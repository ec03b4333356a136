// The EventShare frame: the payload's length and the frame's sequence number,
// both unsigned 32-bit big-endian, then the message's dictionary as UTF-8 JSON.
#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <cstdint>

namespace EventShareFrame {

constexpr int HeaderLength = 8;

// The JSON payload of a message's dictionary; empty when none can be written.
QByteArray payloadForDictionary(const QVariantMap& dictionary);
// A frame around a payload; the length field counts the payload alone.
QByteArray frame(const QByteArray& payload, std::uint32_t sequenceNumber);

} // namespace EventShareFrame
