// The engine's network threads: the sender (capture to RTP), the RTCP
// sender, and the RTP and RTCP receivers. Each runs the worker-thread state
// protocol on its own state byte and start signal of the engine object.
#pragma once

class CFramework;

void NAE_SenderTask(CFramework& engine);
void NAE_RTCPSendTask(CFramework& engine);
void NAE_RecverTask(CFramework& engine);
void NAE_RTCPRecvTask(CFramework& engine);
