// The fixed ports of a mirroring session. Operators take a copy and tests
// hand in free ports of their own; a default-built value is the product's.
#pragma once

#include <QtGlobal>

struct MirroringPorts {
    // IDC: the desktop listens for the phone's messages; the phone answers
    // connect requests.
    quint16 idcListen = 38001;
    quint16 idcConnectRequest = 7246;
    // The phone's RTSP server of the Wi-Fi Display sink, also the framed TCP stream.
    quint16 stream = 7236;
    // The phone's EventShare input port of the framed stream.
    quint16 eventShare = 38300;
    // The phone's file server.
    quint16 phoneHttp = 6006;
    // RTP and RTCP: the desktop's receiving ports and the phone's ports they pair with.
    quint16 rtpClient = 18000;
    quint16 rtcpClient = 18001;
    quint16 rtpPhone = 19000;
    quint16 rtcpPhone = 19001;
    // UIBC when the phone announces no port of its own.
    quint16 uibcDefault = 5000;
};
