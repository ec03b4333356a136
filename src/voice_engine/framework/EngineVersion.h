// The engine's version text: product and version, codecs, processing
// blocks, the SRTP library's own version line and notice, build date and
// copyright.
#pragma once

// Clears len bytes of buf and writes the complete lines that fit (with the
// terminator); false when a line had to be left out.
bool WriteEngineVersion(char* buf, int len);
