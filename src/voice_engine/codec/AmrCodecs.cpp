// The AMR adapters: thin calls into the codec libraries.
#include "voice_engine/codec/AmrCodecs.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

namespace {

// F 0, Q 1, padding 00: the only header bytes the NB decoder is given.
bool isDecodableNbHeader(uint8_t header) { return (header & 0x87) == 0x04; }

} // namespace

void* sAMR_NBCreateEnc(const AmrEncParam& p) { return Encoder_Interface_init(p.dtx); }

void sAMR_NBDeleteEnc(void* state)
{
    if (state)
        Encoder_Interface_exit(state);
}

int sAMR_NBEncFrame(void* state, const AmrEncParam& p)
{
    return Encoder_Interface_Encode(state, static_cast<Mode>(p.mode), p.speech, p.out, 0);
}

void* sAMR_NBCreateDec(const AmrDecParam&) { return Decoder_Interface_init(); }

void sAMR_NBDeleteDec(void* state)
{
    if (state)
        Decoder_Interface_exit(state);
}

int sAMR_NBDecFrame(void* state, const AmrDecParam& p)
{
    if (!isDecodableNbHeader(p.frame[0]))
        return -1;
    Decoder_Interface_Decode(state, p.frame, p.out, p.bfi);
    return 0;
}

void* sAMRWBCreateEnc(const AmrEncParam&) { return E_IF_init(); }

int sAMRWBDeleteEnc(void* state)
{
    if (state)
        E_IF_exit(state);
    return 0;
}

int sAMRWBEncFrame(void* state, const AmrEncParam& p) { return E_IF_encode(state, p.mode, p.speech, p.out, p.dtx); }

void* sAMRWBCreateDec(const AmrDecParam&) { return D_IF_init(); }

int sAMRWBDeleteDec(void* state)
{
    if (state)
        D_IF_exit(state);
    return 0;
}

int sAMRWBDecFrame(void* state, const AmrDecParam& p)
{
    D_IF_decode(state, p.frame, p.out, p.bfi);
    return 0;
}
