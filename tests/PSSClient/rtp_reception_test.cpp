// Reception statistics, the receiver report's bytes (checked by hand and by
// tshark) and the demuxer's read callback over the RTP queue.
#include "PSSClient/rtsp/RtcpReceiverReport.h"
#include "PSSClient/rtsp/RtpReception.h"
#include "PSSClient/rtsp/WfdTsReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a bare 12-byte RTP header, each field high byte first, then `payload` bytes that all hold
// `fill`. The char() casts keep the low eight bits, so seq 0x1234 is written as 0x12, 0x34.
// Padding, extension, CSRC count and marker stay zero, so the payload starts right at byte 12.
QByteArray rtpPacket(std::uint16_t seq, std::uint32_t timestamp = 0, int payload = 0, char fill = 0)
{
    QByteArray p;
    p.append(char(0x80)).append(char(33));                   // version 2, MP2T
    p.append(char(seq >> 8)).append(char(seq));              // sequence number
    p.append(char(timestamp >> 24)).append(char(timestamp >> 16)).append(char(timestamp >> 8)).append(char(timestamp));
    p.append(char(0x12)).append(char(0x34)).append(char(0x56)).append(char(0x78)); // SSRC
    p.append(QByteArray(payload, fill));
    return p;
}

// Feeds header-only packets in the order given. Timestamp and arrival are zero for each, so
// transit never changes and only the numbering is under test. Numbers are cut to 16 bits, as on
// the wire.
void consume(RtpReception& r, std::initializer_list<int> seqs)
{
    for (int s : seqs) {
        const QByteArray p = rtpPacket(std::uint16_t(s));
        r.consume(reinterpret_cast<const std::uint8_t*>(p.constData()), std::size_t(p.size()), 0);
    }
}

TEST(RtpReception, GapsWrapJumpsAndDuplicates)
{
    RtpReception gap;
    // The very first packet follows a zero header: the first check asks for a full picture.
    consume(gap, {100});
    // The step from 0 to 100 counts once: the figure is the number of gaps, not of missing
    // packets. Taking it also clears it, which is why each check below sees only what came since
    // the one before.
    EXPECT_EQ(gap.takeSeqnumDropCount(), 1);
    consume(gap, {101, 103});
    EXPECT_EQ(gap.takeSeqnumDropCount(), 1);
    EXPECT_EQ(gap.takeSeqnumDropCount(), 0);
    // A new session is checked against the last one's header.
    gap.sessionStarted();
    consume(gap, {900});
    EXPECT_EQ(gap.takeSeqnumDropCount(), 1);
    gap.sessionStarted();
    consume(gap, {5});
    EXPECT_EQ(gap.takeSeqnumDropCount(), 0) << "a lower number is no gap";

    RtpReception wrap;
    consume(wrap, {65534});
    // Discards the gap from the zero header to 65534, so that the next check covers the wrap
    // alone.
    wrap.takeSeqnumDropCount();
    consume(wrap, {65535, 0});
    EXPECT_EQ(wrap.takeSeqnumDropCount(), 0);
    EXPECT_EQ(wrap.source().cycles, 65536u);
    // One wrap adds 65536 to the highest number, which is 0 again: 65536 + 0.
    EXPECT_EQ(wrap.takeReport().extended_max, 65536);

    RtpReception jump;
    consume(jump, {10, 11});
    consume(jump, {5011});
    EXPECT_EQ(jump.source().received, 1u) << "a jump of 5000 is not counted";
    // 5012 directly follows the refused 5011. Two consecutive numbers after a jump mean that the
    // source has restarted, not that one stray packet came in.
    consume(jump, {5012});
    EXPECT_EQ(jump.source().base_seq, 5012u) << "the next packet restarts the statistics";
    EXPECT_EQ(jump.source().received, 1u);

    RtpReception dup;
    consume(dup, {1, 2, 2, 2});
    EXPECT_EQ(dup.source().received, 3u) << "a duplicate counts";
    const ReceiverReportFigures f = dup.takeReport();
    // More packets arrived than the numbering accounts for, so the loss falls below zero. The
    // figure carries the 24-bit pattern of the report's field in a wider integer, hence 0xFFFFFF
    // and not -1.
    EXPECT_EQ(f.packet_lost, 0xFFFFFF) << "negative loss in 24 bits";
}

// The phone's timestamps are any 32-bit values: a transit change of half the
// clock, in either direction, moves the estimate up by a sixteenth of it.
TEST(RtpReception, JitterOfAnyTransitChange)
{
    // The first packet has timestamp 0 and both arrive at 0, so the size of the transit change
    // comes from the second timestamp alone. The estimate starts at zero and takes a sixteenth of
    // the change: 16 gives 1, and 0x80000000 gives 0x08000000.
    const struct {
        std::uint32_t secondTimestamp;
        std::uint32_t jitter;
    } cases[] = {
        {16, 1},
        {0x80000000u, 0x80000000u / 16},          // a change of exactly 2^31
        {0x7FFFFFFFu, (0x80000000u - 1) / 16},    // -(2^31 - 1)
        {0x80000001u, (0x80000000u - 1) / 16},    // 2^31 + 1, read as -(2^31 - 1)
    };
    for (const auto& c : cases) {
        RtpReception r;
        for (const QByteArray& p : {rtpPacket(1, 0), rtpPacket(2, c.secondTimestamp)})
            r.consume(reinterpret_cast<const std::uint8_t*>(p.constData()), std::size_t(p.size()), 0);
        EXPECT_EQ(r.takeReport().jitter, c.jitter) << c.secondTimestamp;
    }
}

TEST(RtpReception, IdrCheckOnlyForRepeatTimesThatDivideASecond)
{
    for (int repeat : {1000, 500, 250})
        EXPECT_TRUE(idrCheckFollowsReport(repeat)) << repeat;
    // 1000 leaves a remainder when divided by 3000 or 300. Zero and negative times have to be
    // refused separately: a remainder by 0 is undefined, and 1000 % -1 is 0, which would pass for
    // a divisor.
    for (int repeat : {3000, 300, 0, -1})
        EXPECT_FALSE(idrCheckFollowsReport(repeat)) << repeat;
}

TEST(RtpReception, FractionLostOfAnInterval)
{
    RtpReception r;
    consume(r, {0});
    for (int s = 1; s < 1000; ++s) {
        // Leaves out 50, 150 and so on, one number in each hundred.
        if (s % 100 != 50)
            consume(r, {s});
    }
    consume(r, {1000});
    // Taking a report closes its interval, so the losses up to 1000 must not show in the interval
    // figures checked below.
    r.takeReport(); // the first interval
    for (int s = 1001; s <= 2000; ++s) {
        if (s % 100 != 50)
            consume(r, {s});
    }
    const ReceiverReportFigures f = r.takeReport();
    EXPECT_EQ(f.expected_interval, 1000);
    EXPECT_EQ(f.lost_interval, 10);
    // 1050 to 1950 are missing, 10 of 1000. The fraction is in 256ths, rounded down: 10 * 256 /
    // 1000 = 2.56, so 2.
    EXPECT_EQ(f.fraction_lost, 2);
    EXPECT_EQ(f.source_ssrc, 0x12345678u);

    RtpReception clean;
    for (int s = 0; s < 1000; ++s)
        consume(clean, {s});
    EXPECT_EQ(clean.takeReport().fraction_lost, 0);

    // A phone whose numbers leap just under the dropout limit at every packet:
    // millions expected and lost within one report, nearly all of it lost.
    RtpReception leaps;
    // Each step stays one below the limit, so it counts as loss and not as a jump that would
    // restart the statistics. The cast wraps the product to 16 bits, and the wraps add up in the
    // extended number.
    for (int k = 0; k < 3000; ++k)
        consume(leaps, {int(std::uint16_t(k * (RtpMaxDropout - 1)))});
    const ReceiverReportFigures l = leaps.takeReport();
    // Past 2^23 lost packets, the loss times 256 no longer fits a signed 32-bit integer. This
    // makes sure that the input really gets there before the fraction is checked.
    ASSERT_GT(l.lost_interval, 1 << 23);
    // Nearly everything is lost, so the fraction lies just under 256/256, and 255 is the most its
    // single byte can hold.
    EXPECT_EQ(l.fraction_lost, 255);
}

TEST(RtcpReceiverReport, ReportBytes)
{
    ReceiverReportFigures f;
    f.fraction_lost = 2;
    f.packet_lost = 10;
    // One wrap and sequence number 5: 65536 + 5 = 65541.
    f.extended_max = 0x10005;
    f.jitter = 0x21;
    f.source_ssrc = 0x12345678;
    // The RTCP length field counts 32-bit words less one: these 32 bytes are 8 words, so 7. The
    // two SSRCs differ, so swapping sink and source would show.
    const unsigned char expected[] = {
        0x81, 201, 0x00, 0x07,  // version 2, RR, one block; length 7
        0xCA, 0xFE, 0xBA, 0xBE, // sink SSRC
        0x12, 0x34, 0x56, 0x78, // source SSRC
        0x02,                   // fraction lost
        0x00, 0x00, 0x0A,       // cumulative lost
        0x00, 0x01, 0x00, 0x05, // extended highest sequence
        0x00, 0x00, 0x00, 0x21, // jitter
        0x00, 0x00, 0x00, 0x00, // last SR
        0x00, 0x00, 0x00, 0x00, // delay since last SR
    };
    EXPECT_EQ(rtcpReceiverReport(0xCAFEBABE, f), QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(RtcpReceiverReport, SdesBytesAndPadding)
{
    const unsigned char six[] = {
        0x81, 202, 0x00, 0x04,      // version 2, SDES, one chunk; length 4
        0xCA, 0xFE, 0xBA, 0xBE,     // sink SSRC
        0x01, 0x06,                 // CNAME, 6 bytes
        'v', 'q', 'h', 'o', 's', 't', // name
        0x00, 0x00, 0x00, 0x00,     // end of items and padding
    };
    EXPECT_EQ(rtcpSdesCname(0xCAFEBABE, "vqhost"), QByteArray(reinterpret_cast<const char*>(six), sizeof six));
    // Header, SSRC and the two item bytes take 10, and at least one zero must end the items. 7
    // name bytes make 17 and need 3 zeros, 8 make 18 and need 2; the 6 above end on a word
    // boundary at 16 and still need a whole word of zeros.
    EXPECT_EQ(rtcpSdesCname(1, "vqhost7").size(), 20);
    EXPECT_EQ(rtcpSdesCname(1, "vqhost78").size(), 20);

    // 300 bytes of two-byte characters: cut at 254, never inside one.
    const QByteArray longName = QString(150, QChar(0x00E9)).toUtf8();
    const QByteArray sdes = rtcpSdesCname(1, longName);
    // Byte 9 is the CNAME's length, after 4 header bytes, 4 of SSRC and the item type. One byte
    // holds at most 255, which would split a two-byte character, so the cut falls at 254.
    EXPECT_EQ(static_cast<unsigned char>(sdes[9]), 254);
    EXPECT_LE(RtcpReceiverReportSize + sdes.size(), RtcpCompoundMaxSize);
    EXPECT_EQ(sdes.size() % 4, 0);
}

TEST(RtcpReceiverReport, TsharkDecodesTheCompoundPacket)
{
    const QString text2pcap = QStandardPaths::findExecutable(QStringLiteral("text2pcap"));
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (text2pcap.isEmpty() || tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed";
    ReceiverReportFigures f;
    f.fraction_lost = 2;
    f.packet_lost = 10;
    f.extended_max = 0x10005;
    f.source_ssrc = 0x12345678;
    // The two names need different padding, 4 zeros and 3, yet give the same packet length.
    for (const QByteArray& name : {QByteArray("phone1"), QByteArray("phone12")}) {
        const QByteArray compound = rtcpReceiverReport(0xCAFEBABE, f) + rtcpSdesCname(0xCAFEBABE, name);
        QTemporaryDir dir;
        QFile hex(dir.filePath("report.txt"));
        ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
        // text2pcap reads a hex dump: an offset, then two-digit bytes. The whole packet goes on
        // one line at offset 0.
        QByteArray dump = "0000";
        for (char c : compound)
            dump += ' ' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        hex.write(dump + "\n");
        // Closing writes out the buffered text before the other process opens the file.
        hex.close();
        QProcess wrap;
        wrap.start(text2pcap, {"-q", "-4", "127.0.0.1,127.0.0.1", "-u", "18001,19001", hex.fileName(), dir.filePath("r.pcap")});
        ASSERT_TRUE(wrap.waitForFinished(30000));
        ASSERT_EQ(wrap.exitCode(), 0) << wrap.readAllStandardError().toStdString();
        QProcess decode;
        // Nothing ties port 19001 to RTCP, so -d names the protocol. A field that occurs twice in
        // the compound packet is joined by a comma, so "|" still separates exactly seven fields.
        decode.start(tshark, {"-r", dir.filePath("r.pcap"), "-d", "udp.port==19001,rtcp", "-T", "fields", "-E",
                              "separator=|", "-e", "rtcp.senderssrc", "-e", "rtcp.ssrc.identifier", "-e",
                              "rtcp.ssrc.fraction", "-e", "rtcp.ssrc.cum_nr", "-e", "rtcp.ssrc.ext_high", "-e",
                              "rtcp.sdes.text", "-e", "rtcp.length"});
        ASSERT_TRUE(decode.waitForFinished(60000));
        const QString out = QString::fromUtf8(decode.readAllStandardOutput()).trimmed();
        const QStringList fields = out.split(u'|');
        ASSERT_EQ(fields.size(), 7) << out.toStdString();
        EXPECT_EQ(fields[0], "0xcafebabe");
        EXPECT_EQ(fields[1], "0x12345678,0xcafebabe") << "the report block's source, then the SDES chunk's";
        EXPECT_EQ(fields[2], "2");
        EXPECT_EQ(fields[3], "10");
        EXPECT_EQ(fields[4], "65541");
        EXPECT_EQ(fields[5], QString::fromUtf8(name));
        EXPECT_EQ(fields[6], "7,4") << "20-byte SDES for a " << name.size() << "-byte name";
    }
}

struct ReaderFixture {
    std::shared_ptr<CRTPSocket> socket = std::make_shared<CRTPSocket>();
    std::shared_ptr<RtpReception> reception = std::make_shared<RtpReception>();
    std::atomic<bool> rtpRunning{true};
    std::atomic<bool> rtspRunning{true};
    // Declared last because members are initialised in order of declaration and the reader takes
    // all of the others. The flags are atomics, which cannot be copied, so the reader follows
    // later changes to them.
    WfdTsReader reader{socket, reception, rtpRunning, rtspRunning};
    ReaderFixture()
    {
        // Any free port will do: nothing is sent to it.
        for (int port = 47000; port < 47100 && !socket->isOpen(); ++port)
            socket->listen(port, "127.0.0.1");
    }
    // Puts a packet straight at the newest end of the receive queue, under the queue's own mutex,
    // without using the network.
    void queue(const QByteArray& packet)
    {
        std::lock_guard lock(socket->queueMutex());
        socket->m_read_queue().push_back(packet);
    }
};

TEST(WfdTsReader, BacklogIsCutAndPayloadsHandedOverWhileTheyFit)
{
    ReaderFixture f;
    if (!f.socket->isOpen())
        GTEST_SKIP() << "no free UDP port";
    QTemporaryDir dir;
    std::FILE* dump = std::fopen(dir.filePath("ts.dump").toUtf8().constData(), "wb");
    ASSERT_NE(dump, nullptr);
    f.reader.setDump(dump);
    // Each payload is filled with its own packet number, so the bytes read back tell which packets
    // survived the cut.
    for (int s = 0; s < 150; ++s)
        f.queue(rtpPacket(std::uint16_t(s), 0, 1316, char(s)));
    std::vector<std::uint8_t> buf(4096);
    // Three payloads take 3948 of the 4096 bytes; a fourth would need 5264 and stays queued whole.
    // The 12-byte RTP headers are not handed over.
    EXPECT_EQ(f.reader.read(buf.data(), 4096), 3 * 1316);
    EXPECT_EQ(f.socket->queuedPackets(), 2u) << "5 newest kept, 3 handed over";
    EXPECT_EQ(buf[0], 145);
    EXPECT_EQ(buf[2 * 1316], 147);
    // A read returns what is there, here packets 148 and 149, even though the buffer has room for
    // a third.
    EXPECT_EQ(f.reader.read(buf.data(), 4096), 2 * 1316);
    // Flushes the dump, which is read back through a second handle below.
    std::fclose(dump);
    QFile written(dir.filePath("ts.dump"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (int s = 145; s < 150; ++s)
        expected += QByteArray(1316, char(s));
    EXPECT_EQ(written.readAll(), expected) << "exactly the TS bytes handed over";

    // With nothing queued the session's end is the end of input, never 0.
    f.rtspRunning = false;
    // Clearing the RTSP flag alone is enough, as the RTP flag is still set.
    EXPECT_EQ(f.reader.read(buf.data(), 4096), WfdTsReader::EndOfInput);
}

} // namespace
