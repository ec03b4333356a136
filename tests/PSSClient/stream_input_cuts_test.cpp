// The framed stream's reader on its own thread, fed the phone's packets in
// every kind of piece over a real socket: the same pictures and sound queued.
#include "PSSClient/NewPSSFraming.h"
#include "PSSClient/NewPSSStreamInput.h"
#include "PSSClient/NewPSSVideoQueue.h"
#include "PSSClient/PCMQueue.h"

#include "SocketCuts.h"
#include "StreamCuts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

QByteArray filled(int size, char first)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(first + i % 23);
    return bytes;
}

streamcuts::Conversation packets()
{
    streamcuts::Conversation c;
    c.addBytes(encodeNewPSSPacket(NewPSSPacketTypeVideo, filled(300, 'a')));
    c.addBytes(encodeNewPSSPacket(NewPSSPacketTypeAudio, filled(64, 'A')));
    c.addBytes(encodeNewPSSPacket(NewPSSPacketTypeVideo, {}));
    c.addBytes(encodeNewPSSPacket(7, filled(9, '0'))); // a type it does not know: skipped
    c.addBytes(encodeNewPSSPacket(NewPSSPacketTypeVideo, filled(1, 'z')));
    c.addBytes(encodeNewPSSPacket(NewPSSPacketTypeAudio, filled(128, 'B')));
    c.addBytes(encodeNewPSSPacket(NewPSSPacketTypeVideo, filled(200, 'k')));
    return c;
}

// The chunks queued for the decoder and the sound queued for the output.
std::string queued(streamcuts::Listener& phone, const std::vector<std::string_view>& pieces)
{
    auto video = std::make_shared<NewPSSVideoQueue>();
    auto audio = std::make_shared<PCMQueue>();
    NewPSSStreamInput input({video, audio, [] { return true; }});
    std::atomic<int> firstChunks{0};
    std::atomic<int> broken{0};
    QObject::connect(&input, &NewPSSStreamInput::firstVideoChunk, &input, [&] { ++firstChunks; }, Qt::DirectConnection);
    QObject::connect(&input, &NewPSSStreamInput::streamBroken, &input, [&] { ++broken; }, Qt::DirectConnection);
    input.start(QStringLiteral("127.0.0.1"), phone.port());
    const auto turn = [] {
        QCoreApplication::processEvents();
        QThread::usleep(100);
    };
    const int peer = phone.accept(turn);
    if (peer < 0)
        return "no connection";
    streamcuts::deliverPieces(peer, pieces, turn);
    input.stop();
    ::close(peer);

    std::string outcome = std::to_string(video->chunkCount()) + " video chunks, first-chunk signals "
        + std::to_string(firstChunks.load()) + ", broken " + std::to_string(broken.load()) + ", sound "
        + std::to_string(audio->size()) + " bytes\n";
    std::vector<std::uint8_t> bytes(4096);
    const std::atomic<bool> running{false};
    const int n = video->read(bytes.data(), int(bytes.size()), false, running);
    outcome.append(reinterpret_cast<const char*>(bytes.data()), std::size_t(std::max(n, 0)));
    std::vector<char> sound(std::size_t(audio->size()));
    // One byte short of all, so that the pull moves bytes rather than playing silence.
    audio->pull(sound.data(), sound.size() - 1);
    return outcome + "\n" + std::string(sound.data(), sound.size() - 1);
}

} // namespace

TEST(StreamInputCuts, PacketsCutAnywhereQueueTheSamePicturesAndSound)
{
    streamcuts::Listener phone;
    ASSERT_TRUE(phone.ok());
    const streamcuts::Conversation c = packets();
    const std::string whole = queued(phone, {c.bytes});
    ASSERT_EQ(whole.substr(0, whole.find('\n')), "3 video chunks, first-chunk signals 1, broken 0, sound 192 bytes");
    streamcuts::expectSameOutcome(c, whole, [&](const auto& pieces) { return queued(phone, pieces); });
}
