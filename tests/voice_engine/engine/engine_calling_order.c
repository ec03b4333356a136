/* A C program driving the engine through its flat interface in the call
 * manager's order: set-up, one call on 127.0.0.1 with SRTP, tear-down.
 * Exits 0 when every step answered as it should. */
#include "voice_engine/framework/NAEInterface.h"

#include <stdio.h>
#include <string.h>

/* Stays -1 until event 1 arrives, so the later comparison with channel 0 cannot pass by accident. */
static int stopped = -1;

static void onEvent(int channel, int event)
{
    if (event == 1)
        stopped = channel;
}

/* Evaluates the expression once and returns 1 from the enclosing function on failure, without
   stopping the call or ending the engine. The do/while wrapper makes it a single statement, so it
   can be the body of an unbraced for. */
#define CHECK(expr)                                                                                \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            fprintf(stderr, "%s:%d: %s failed (last error %d)\n", __FILE__, __LINE__, #expr,      \
                    NAE_GetLastError());                                                           \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

int main(void)
{
    _stNAE_CodecInfo table[12];
    _stNAE_CodecInfo codec;
    const char key[] = "abcdefghijklmnopqrstuvwxyz0123"; /* 30 characters */
    int count, index, ch;

    /* The codec record crosses the interface by pointer, so its size is pinned before any call
       fills or reads one. */
    CHECK(sizeof(_stNAE_CodecInfo) == 47);
    CHECK(NAE_Init() == 0);
    CHECK(NAE_SetEventHandler(onEvent) == 0);
    ch = NAE_CreateChannel();
    CHECK(ch == 0);
    CHECK(NAE_SetSendIP(ch, "127.0.0.1", "127.0.0.1") == 0);
    CHECK(NAE_SetRecPort(ch, 13600) == 0);
    CHECK(NAE_SetSendPort(ch, 13700) == 0);
    CHECK(NAE_SetRTCPRecPort(ch, 13601) == 0);
    CHECK(NAE_SetRTCPSendPort(ch, 13701) == 0);
    count = NAE_GetCodecCnt();
    /* Besides pinning the list, this keeps the loop below inside the 12 entries of table. */
    CHECK(count == 6);
    for (index = 0; index < count; ++index)
        CHECK(NAE_GetCodec(index, &table[index]) == 0);
    /* Without a match the search ends with index equal to count, one past the last codec, and the
       next check asks for that entry. */
    for (index = 0; index < count && strcmp(table[index].name, "SILK") != 0; ++index)
        ;
    /* Fetches a fresh record, so the fields not overwritten below keep the values the engine
       reported. */
    CHECK(NAE_GetCodec(index, &codec) == 0);
    /* The values the call manager writes for SILK. */
    codec.payloadType = 115;
    codec.samplingRate = 16000;
    codec.bitRate = 35000;
    codec.maxAverageBitRate = 35000;
    codec.packetTime = 20;
    codec.fec = 1;
    codec.dtx = 0;
    codec.maxPacketTime = 20;
    codec.flag = (uint8_t)ch;
    codec.recvParam = 20;
    CHECK(NAE_SetSendCodec(ch, &codec) == 0);
    CHECK(NAE_EnableSRTP(ch, 3, 1, key, 30) == 0);
    CHECK(NAE_StartFDSR(ch, 0, 3, 0) == 0);
    CHECK(NAE_StopFDSR(ch) == 0);
    /* Nothing waits here: event 1 has to reach the handler before NAE_StopFDSR returns. */
    CHECK(stopped == ch);
    CHECK(NAE_DeleteChannel(ch) == 0);
    CHECK(NAE_Terminate() == 0);
    CHECK(NAE_GetLastError() == 0);
    /* A failed start, read back through the last error, then the next call. */
    CHECK(NAE_Init() == 0);
    ch = NAE_CreateChannel();
    /* This channel has been given no addresses, ports or codec, so the start must be refused. */
    CHECK(NAE_StartFDSR(ch, 0, 3, 0) == -1);
    CHECK(NAE_GetLastError() == 28);
    CHECK(NAE_DeleteChannel(ch) == 0);
    CHECK(NAE_Terminate() == 0);
    puts("calling order passed");
    return 0;
}
