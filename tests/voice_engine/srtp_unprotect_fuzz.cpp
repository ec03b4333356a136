// Received SRTP and SRTCP through the unprotect wrappers: the first octet
// picks RTP or RTCP and the profile; the rest is the datagram. An accepted
// packet comes out no longer than it went in and still holds its header.
#include "voice_engine/proto/SRTPSession.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Sessions {
    NAE_SRTP_Module* module = nullptr;
    NAE_SRTP_Session* session[3] = {};
    Sessions()
    {
        NAE_SRTP_InitModule(&module);
        uint8_t key[30];
        for (int i = 0; i < 30; ++i)
            key[i] = uint8_t(i * 9 + 1);
        const int profiles[3] = {1, 2, 5};
        int error = 0;
        for (int i = 0; i < 3; ++i)
            session[i] = NAE_SRTP_OpenSession(module, profiles[i], 0, key, 30, 2, i == 0 ? 2 : 0, &error);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sessions s;
    if (size < 1)
        return 0;
    const bool rtcp = data[0] & 1;
    NAE_SRTP_Session* session = s.session[(data[0] >> 1) % 3];
    std::vector<uint8_t> packet(data + 1, data + size);
    int length = int(packet.size());
    const int status = rtcp ? NAE_SRTP_DecryptRtcp(s.module, session, packet.data(), &length, int(packet.size()))
                            : NAE_SRTP_DecryptRtp(s.module, session, packet.data(), &length, int(packet.size()));
    if (status == 0 && (length < (rtcp ? 8 : 12) || size_t(length) > packet.size()))
        __builtin_trap();
    return 0;
}
