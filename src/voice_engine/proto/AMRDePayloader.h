// Splits one AMR-NB or AMR-WB RTP payload (RFC 4867, section 4, single
// channel, no interleaving, CRC or robust sorting) into storage-format
// frames: CMR octet, ToC octet with F cleared, left-aligned speech octets.
#pragma once

#include "voice_engine/proto/MultPacket.h"
#include "voice_engine/proto/RTPTypes.h"

#include <cstdint>

// Both return the frames stored (1 to 3) or 0 for a rejected payload, and
// write the payload's CMR (15 for an empty payload). codecName "AMR-WB"
// selects the wide-band tables, anything else the narrow-band ones.
int AMR_OtectAlignedDePayloader(const RTP_Packet& packet, mult_pkt_t& frames, const char* codecName, uint8_t* cmr);
int AMR_BandwidthEffienctDePayloader(const RTP_Packet& packet, mult_pkt_t& frames, const char* codecName,
                                     uint8_t* cmr);
