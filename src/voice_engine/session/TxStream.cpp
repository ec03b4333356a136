// Transmit stream set-up: every call starts AMR at its highest mode; codecs
// without a send path leave the stream without an encoder.
#include "voice_engine/session/TxStream.h"

#include "voice_engine/dal/ZTrace.h"

#include <cstring>

#include <cstdio>

namespace {

// The handle of a codec that needs no state (G.711) only says "ready".
char g_g711Marker;

// The bound of 16 is the size of m_codecName, so a name that fills the array without a terminator
// is still compared within it. Shorter names must match in full, since the terminator is compared
// too: "G729" does not match "G729A".
bool is(const char* name, const char* wanted) { return std::strncmp(name, wanted, 16) == 0; }

// Only decides which trace InitCodec writes: a name in this list and a wholly unknown one both
// leave encoder_ at None and the handle null.
bool knownWithoutSendPath(const char* name)
{
    for (const char* n : {"G729", "G729A", "G729AB", "G722", "iLBC", "EVRC", "EVRC0", "EVRC1", "G726", "LPCM16"})
        if (is(name, n))
            return true;
    return false;
}

} // namespace

CTxStream::~CTxStream() { releaseEncoder(); }

// Releases the encoder before the fields are reset, then empties the codec name, so InitCodec
// returns -1 until a new name is written. m_dtx, m_recvParam and m_silk are not touched here.
int CTxStream::Initialize()
{
    releaseEncoder();
    m_playAsMicrophone = 1;
    m_primeIdx = 255;
    m_muteMark = 0;
    m_payloadLength = 0;
    m_gainLevel = 1;
    std::memset(m_codecName, 0, sizeof m_codecName);
    std::memset(m_pcmFrame, 0, sizeof m_pcmFrame);
    m_packet = AmrTxPacket{};
    m_g711 = G711Param{};
    m_amrNb = AmrEncParam{};
    m_amrWb = AmrEncParam{};
    return 0;
}

int CTxStream::InitCodec()
{
    if (m_codecName[0] == 0) {
        _ZTrace("[ERR] %s Tx codec name is *NOT* set\n", __func__);
        return -1;
    }
    // Comes after the name check, so a call without a name leaves a running encoder alone, and
    // before the handle is overwritten, which would otherwise leak the old encoder.
    releaseEncoder();
    if (knownWithoutSendPath(m_codecName)) {
        _ZTrace("[ERR] %s Tx codec name is *NOT* supported\n", __func__);
    } else if (is(m_codecName, "AMR-NB")) {
        m_amrNb.dtx = int16_t(m_dtx);
        // AMR-NB numbers its speech modes 0 to 7 and AMR-WB 0 to 8, hence the different top values
        // in the two branches.
        m_amrNb.mode = 7;
        m_codecparam.handle = sAMR_NBCreateEnc(m_amrNb);
        encoder_ = Encoder::AmrNb;
    } else if (is(m_codecName, "AMR-WB")) {
        m_amrWb.dtx = int16_t(m_dtx);
        m_amrWb.mode = 8;
        m_codecparam.handle = sAMRWBCreateEnc(m_amrWb);
        encoder_ = Encoder::AmrWb;
    } else if (is(m_codecName, "PCMU") || is(m_codecName, "PCMA")) {
        m_codecparam.handle = &g_g711Marker;
        encoder_ = Encoder::G711;
    } else if (is(m_codecName, "SILK")) {
        SilkSetUpResult result;
        m_codecparam.handle = silkCreateEncoder(&result);
        encoder_ = Encoder::Silk;
        if (result.size != 0)
            std::printf("\nSKP_Silk_create_encoder returned %d", result.size);
        if (result.init != 0)
            std::printf("\nSKP_Silk_reset_encoder returned %d", result.init);
    } else {
        _ZTrace("[ERR] %s Tx codec name(%s) is *NOT* supported\n", __func__, m_codecName);
    }
    return 0;
}

int CTxStream::DeInitCodec()
{
    if (m_codecName[0] == 0) {
        _ZTrace("[ERR] Tx DeinitCodec name is *NOT* set\n");
        return -1;
    }
    // The name serves only the trace here; what gets deleted depends on encoder_.
    const bool needsHandle = is(m_codecName, "AMR-NB") || is(m_codecName, "AMR-WB") || is(m_codecName, "SILK");
    if (needsHandle && !m_codecparam.handle)
        _ZTrace("[ERR] %s - Encoder m_codecparam.handle NULL \n", __func__);
    releaseEncoder();
    return 0;
}

// Deletes by the recorded kind, not by the name. If the name changes from "AMR-WB" to "PCMU"
// before InitCodec runs again, the old handle still goes to sAMRWBDeleteEnc. Both members are
// cleared first, so a second call finds a null handle and does nothing. The G.711 marker is static
// and must not be deleted.
void CTxStream::releaseEncoder()
{
    void* h = m_codecparam.handle;
    m_codecparam.handle = nullptr;
    const Encoder kind = encoder_;
    encoder_ = Encoder::None;
    if (!h)
        return;
    switch (kind) {
    case Encoder::AmrNb:
        sAMR_NBDeleteEnc(h);
        break;
    case Encoder::AmrWb:
        sAMRWBDeleteEnc(h);
        break;
    case Encoder::Silk:
        silkDeleteEncoder(h);
        break;
    case Encoder::G711:
    case Encoder::None:
        break;
    }
}

int CTxStream::StartPlayingPCMAsMicrophone(int loop)
{
    // Only exactly 1 loops; 0, 2 or a negative value plays once.
    m_playAsMicrophone = loop == 1 ? 3 : 2;
    return 0;
}

int CTxStream::StopPlayingFileAsMicrophone()
{
    if (m_playAsMicrophone == 2 || m_playAsMicrophone == 3)
        m_playAsMicrophone = 1;
    return 0;
}
