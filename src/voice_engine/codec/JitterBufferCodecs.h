// Hands the codec adapters to the jitter buffer, which decodes every
// received frame through them. The engine does this once at start-up.
#pragma once

void VoiceCodecs_RegisterWithJitterBuffer();
