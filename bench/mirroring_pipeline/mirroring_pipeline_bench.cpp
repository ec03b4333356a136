// Mirroring pipeline benchmark: a 1080p60 libx264 stream from the simulated
// phone through the client, the decode thread and the OpenGL view, against a
// plain libavcodec decode of the same bytes with the same decoder settings.
// Prints the frame rates and their ratio (goal at least 0.9), and, paced at
// 60 pictures a second, the time from a picture's last byte to the view and
// to the end of its draw (goal: median and 95th percentile under 16.7 ms),
// into the 1080p view and into a small one that costs little to draw.
#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "PSSClient/VQNewPSSClientOperator.h"
#include "PhoneStreamFraming.h"
#include "PhoneStreamServer.h"
#include "PhoneVideoSource.h"
#include "XvfbServer.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 300;

bool spinUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double referenceFramesPerSecond(const std::vector<QByteArray>& units)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    ctx->thread_type = FF_THREAD_SLICE;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    const auto start = Clock::now();
    for (const QByteArray& unit : units) {
        packet->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(unit.constData()));
        packet->size = int(unit.size());
        avcodec_send_packet(ctx, packet);
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return frames / seconds;
}

struct Session {
    phonesim::PhoneStreamServer phone;
    VQNewPSSClientOperator::Ptr client;

    bool open()
    {
        if (phone.listen() == 0)
            return false;
        auto info = std::make_shared<ConnectionInfo>();
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        client = std::make_shared<VQNewPSSClientOperator>(info);
        client->setPhonePort(phone.port());
        client->start();
        return spinUntil([&] { return client->state() == ZROperatorStateStarted; }, 10000)
            && phone.waitForClient(10000);
    }
    ~Session()
    {
        if (client) {
            client->stop();
            spinUntil([&] { return client->state() == ZROperatorStateStopped; }, 10000);
        }
    }
};

// The newest picture handed to the view, -1 before any.
qint64 handed(const PSSGLView& view)
{
    const auto picture = view.frameStore()->picture();
    return picture ? qint64(picture->sequence) : -1;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    vqtest::XvfbServer xvfb;
    std::string error;
    if (!xvfb.start(&error, 1920, 1200, 24)) {
        std::fprintf(stderr, "no X server: %s\n", error.c_str());
        return 1;
    }
    xvfb.exportEnvironment();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("ALSOFT_DRIVERS", "null");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    platform::log::setThreshold(platform::log::Level::Warning);
    int rc = 0;
    {
        QApplication app(argc, argv);

        std::printf("encoding %d pictures of %dx%d at 60 fps (libx264)...\n", kPictures, kWidth, kHeight);
        phonesim::PhoneVideoSource source({kWidth, kHeight, 60, 60, 8000});
        if (!source.isValid()) {
            std::fprintf(stderr, "no libx264 encoder\n");
            return 1;
        }
        std::vector<QByteArray> units;
        for (int i = 0; i < kPictures; ++i)
            units.push_back(source.nextAccessUnit());

        const double reference = referenceFramesPerSecond(units);

        PSSGLView view;
        view.setFixedSize(kWidth, kHeight);
        view.show();
        spinUntil([&] { return view.isValid(); }, 10000);
        std::map<qint64, Clock::time_point> drawnAt;
        std::vector<double> composeMs;
        Clock::time_point paintedAt;
        QObject::connect(&view, &PSSGLView::pictureDrawn, [&](qint64) { paintedAt = Clock::now(); });
        QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] {
            drawnAt.emplace(view.drawnSequence(), Clock::now());
            composeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - paintedAt).count());
        });

        // Throughput: every byte at once, in packets of 1 MiB (a backlog of
        // over 100 packets would be cut by the client's queue).
        double pipeline = 0;
        double handedRate = 0;
        {
            PSSViewController controller;
            controller.setM_gv_screen(&view);
            Session session;
            if (!session.open())
                return 1;
            drawnAt.clear();
            QByteArray stream;
            for (const QByteArray& unit : units)
                stream += unit;
            const QByteArray all = phonesim::videoPackets(stream, {1 << 20});
            const auto start = Clock::now();
            session.phone.send(all);
            if (!spinUntil([&] { return handed(view) >= kPictures - 1; }, 120000)) {
                std::fprintf(stderr, "the last picture did not reach the view\n");
                return 1;
            }
            handedRate = kPictures / std::chrono::duration<double>(Clock::now() - start).count();
            if (!spinUntil([&] { return view.drawnSequence() >= kPictures - 1; }, 120000)) {
                std::fprintf(stderr, "the last picture was not drawn\n");
                return 1;
            }
            pipeline = kPictures / std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("pictures drawn in the throughput run: %zu of %d\n", drawnAt.size(), kPictures);
        }

        // Latency: paced at 60 pictures a second; the figures of pictures
        // from the 31st on (the first wait for the set-up).
        struct Latencies {
            std::vector<double> toView;
            std::vector<double> drawn;
        };
        auto pacedRun = [&](PSSGLView& target) {
            Latencies out;
            std::map<qint64, Clock::time_point> swappedAt;
            auto connection = QObject::connect(&target, &QOpenGLWidget::frameSwapped, [&] {
                swappedAt.emplace(target.drawnSequence(), Clock::now());
            });
            PSSViewController controller;
            controller.setM_gv_screen(&target);
            Session session;
            if (!session.open())
                return out;
            std::vector<Clock::time_point> sentAt(units.size());
            std::map<qint64, Clock::time_point> handedAt;
            auto watch = [&] {
                const qint64 seq = handed(target);
                if (seq >= 0)
                    handedAt.emplace(seq, Clock::now());
            };
            const auto start = Clock::now();
            for (int i = 0; i < kPictures; ++i) {
                const auto due = start + std::chrono::microseconds(i * 1000000LL / 60);
                while (Clock::now() < due) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                    watch();
                }
                session.phone.send(phonesim::videoPackets(units[std::size_t(i)], {65536}));
                sentAt[std::size_t(i)] = Clock::now();
            }
            spinUntil([&] { watch(); return target.drawnSequence() >= kPictures - 1; }, 10000);
            QObject::disconnect(connection);
            auto collect = [&](const std::map<qint64, Clock::time_point>& at, std::vector<double>& into) {
                for (const auto& [sequence, when] : at) {
                    if (sequence >= 30 && sequence < kPictures)
                        into.push_back(std::chrono::duration<double, std::milli>(when - sentAt[std::size_t(sequence)]).count());
                }
            };
            collect(handedAt, out.toView);
            collect(swappedAt, out.drawn);
            return out;
        };
        const Latencies full = pacedRun(view);
        view.hide();
        // The same stream into a view a sixteenth the area: drawing no longer
        // holds the main thread, which also reads the socket.
        PSSGLView small;
        small.setFixedSize(kWidth / 4, kHeight / 4);
        small.show();
        spinUntil([&] { return small.isValid(); }, 10000);
        const Latencies quarter = pacedRun(small);

        std::printf("compose after paint: median %.2f ms\n", percentile(composeMs, 0.5));
        std::printf("reference decode:   %.1f pictures/s\n", reference);
        std::printf("pipeline, drawn:    %.1f pictures/s\n", pipeline);
        std::printf("ratio:              %.2f (goal >= 0.90)\n", pipeline / reference);
        std::printf("pipeline, to view:  %.1f pictures/s (ratio %.2f)\n", handedRate, handedRate / reference);
        auto line = [](const char* what, const std::vector<double>& v) {
            std::printf("%-44s median %7.2f ms, 95th percentile %7.2f ms over %zu pictures\n", what,
                        percentile(v, 0.5), percentile(v, 0.95), v.size());
        };
        line("paced 1080p view, last byte to view:", full.toView);
        line("paced 1080p view, last byte to end of draw:", full.drawn);
        line("paced 480x270 view, last byte to view:", quarter.toView);
        line("paced 480x270 view, last byte to end of draw:", quarter.drawn);
        std::printf("(goal: median and 95th percentile under 16.7 ms)\n");
        rc = 0;
    }
    xvfb.stop();
    return rc;
}
