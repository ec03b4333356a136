// Host identity: the Suid by which the desktop names itself on the protocol.
#pragma once

#include <cstddef>

// Zero-fills length bytes and writes a new random UUID's 36-character text at
// the start (without terminator; callers pass 64 bytes so the fill ends it).
void ConnSvc_Suid_Generate(char* buffer, size_t length);

// Empties the local name and generates a fresh Suid. 0, or -4 for a missing buffer or size.
long ConnSvc_DeviceInfo_Local(char* suid, size_t suidLength, char* localName, size_t localNameLength);
