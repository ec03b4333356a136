// Mirroring pipeline benchmark: a 1080p60 libx264 stream from the simulated
// phone through the client, the decode thread and the OpenGL view, against a
// plain libavcodec decode of the same bytes with the same decoder settings.
// Prints the frame rates and their ratio (goal at least 0.9), and, paced at
// 60 pictures a second, the time from a picture's last byte to the view and
// to the end of its draw (goal: median and 95th percentile under 16.7 ms),
// into the 1080p view and into a small one that costs little to draw. Each
// figure is taken on two roads: the phone's stream straight on loopback, and
// carried as a phone on a cable carries it (the connection library's forward
// of the phone's port 7236, the daemon, the simulated USB link and the
// phone's side of its tunnel), set against the straight one.
#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "PSSClient/VQNewPSSClientOperator.h"
#include "PhoneStreamFraming.h"
#include "PhoneStreamServer.h"
#include "LibraryStart.h"
#include "PhoneSimUsbProcess.h"
#include "PhoneVideoSource.h"
#include "XvfbServer.h"
#include "platform/Log.h"
#include "support/DaemonProcess.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 300;
constexpr int kThroughputRuns = 3;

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

// The phone on a cable: the simulated bus with one phone whose link leads
// its port 7236 to the stream server's fixed loopback port, the real daemon
// on that bus, and the connection library's forward of 7236 that the client
// dials, as the program's own forward of it.
class CableRoad {
public:
    bool open()
    {
        m_streamPort = conntest::freeLoopbackPort();
        m_sim = std::make_unique<phonesim::PhoneSimUsbProcess>(std::vector<std::string>{
            "name=bench,ports=1.5,suid=SUID-BENCH,map=7236/" + std::to_string(m_streamPort)});
        if (!m_sim->start())
            return false;
        conntest::DaemonOptions options;
        options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + m_sim->busPath()};
        m_daemon = conntest::startServingDaemon(options);
        if (!m_daemon || !m_sim->waitFor("setup bench", 10000))
            return false;
        ::setenv("VQ_CONN_SERVICE_PORT", std::to_string(m_daemon->port()).c_str(), 1);
        unsigned char suid[CONN_SUID_LENGTH] = "SUID-BENCH";
        if (!conntest::startLibraryStack(&m_stack) || ConnlibDeviceOpen(m_stack, suid, &m_device) != CONN_STATUS_SUCCESS)
            return false;
        m_forward = conntest::openTcpForward(m_device, 7236, &m_forwardPort);
        return m_forward != 0;
    }
    ~CableRoad()
    {
        if (m_forward)
            ConnlibConnectionClose(m_forward);
        if (m_device)
            ConnlibDeviceClose(m_device);
        if (m_stack)
            ConnlibStackClose(m_stack);
        ConnlibCleanup();
    }
    // Where the phone's stream server listens, and where the client dials.
    int streamPort() const { return m_streamPort; }
    int forwardPort() const { return m_forwardPort; }

private:
    std::unique_ptr<phonesim::PhoneSimUsbProcess> m_sim;
    std::unique_ptr<conntest::DaemonProcess> m_daemon;
    long m_stack = 0;
    long m_device = 0;
    long m_forward = 0;
    int m_streamPort = 0;
    int m_forwardPort = 0;
};

struct Session {
    phonesim::PhoneStreamServer phone;
    VQNewPSSClientOperator::Ptr client;

    // Straight to the phone's server, or over the cable.
    bool open(const CableRoad* cable = nullptr)
    {
        if (phone.listen(cable ? cable->streamPort() : 0) == 0)
            return false;
        auto info = std::make_shared<ConnectionInfo>();
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        client = std::make_shared<VQNewPSSClientOperator>(info);
        client->setPhonePort(cable ? cable->forwardPort() : phone.port());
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

// Notes when each picture reaches the view's frame store, from a thread of
// its own: the main thread is busy drawing for tens of milliseconds at a
// time and would see the hand-over late.
class HandOffWatch {
public:
    explicit HandOffWatch(std::shared_ptr<PSSFrameStore> store)
        : m_store(std::move(store)), m_thread([this] { run(); })
    {
    }
    ~HandOffWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    std::map<qint64, Clock::time_point> times()
    {
        std::lock_guard lock(m_mutex);
        return m_at;
    }
    // Whether this session's picture `sequence` has reached the view (the
    // view's drawn sequence still names an earlier session's picture until
    // its first draw).
    bool reached(qint64 sequence)
    {
        std::lock_guard lock(m_mutex);
        return m_at.count(sequence) != 0;
    }

private:
    void run()
    {
        // A picture left from an earlier session is not this one's.
        auto seen = m_store->picture();
        while (!m_stop.load()) {
            auto picture = m_store->picture();
            if (picture && picture != seen) {
                seen = picture;
                std::lock_guard lock(m_mutex);
                m_at.emplace(qint64(picture->sequence), Clock::now());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::shared_ptr<PSSFrameStore> m_store;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<qint64, Clock::time_point> m_at;
    std::thread m_thread;
};

// The machine is shared: every figure goes with the load it was taken under.
std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString() : "unknown";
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
    const std::string loadAtStart = loadAverage();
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


        PSSGLView view;
        view.setFixedSize(kWidth, kHeight);
        view.show();
        spinUntil([&] { return view.isValid(); }, 10000);
        std::vector<double> composeMs;
        Clock::time_point paintedAt;
        QObject::connect(&view, &PSSGLView::pictureDrawn, [&](qint64) { paintedAt = Clock::now(); });
        QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] {
            composeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - paintedAt).count());
        });

        // The phone on a cable, for the second road of every figure.
        CableRoad cable;
        if (!cable.open()) {
            std::fprintf(stderr, "the phone on the cable was not reached through the daemon\n");
            return 1;
        }

        // Throughput: every byte at once, in packets of 1 MiB (a backlog of
        // over 100 packets would be cut by the client's queue). On a shared
        // machine the load moves within seconds: each of the runs is set
        // against the mean of the reference decodes just before and after it,
        // and the median of the ratios is the figure. Each run takes both
        // roads, the cable right after the straight one.
        struct Rates {
            double drawn = 0;  // pictures a second, to the last one drawn
            double handed = 0; // to the last one handed to the view
        };
        struct Throughput {
            Rates direct;
            Rates cable;
            double reference = 0;
        };
        std::vector<Throughput> runs;
        double referenceBefore = referenceFramesPerSecond(units);
        QByteArray stream;
        for (const QByteArray& unit : units)
            stream += unit;
        const QByteArray all = phonesim::videoPackets(stream, {1 << 20});
        auto throughputRun = [&](const CableRoad* road, Rates* rates) {
            PSSViewController controller;
            controller.setM_gv_screen(&view);
            Session session;
            if (!session.open(road))
                return false;
            HandOffWatch watch(view.frameStore());
            std::map<qint64, Clock::time_point> drawnAt;
            auto connection = QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] {
                if (watch.reached(view.drawnSequence()))
                    drawnAt.emplace(view.drawnSequence(), Clock::now());
            });
            const auto start = Clock::now();
            session.phone.send(all);
            const bool lastDrawn = spinUntil([&] { return drawnAt.count(kPictures - 1) != 0; }, 120000);
            QObject::disconnect(connection);
            if (!lastDrawn) {
                std::fprintf(stderr, "the last picture was not drawn\n");
                return false;
            }
            rates->drawn = kPictures / std::chrono::duration<double>(drawnAt[kPictures - 1] - start).count();
            const auto handedTimes = watch.times();
            const auto last = handedTimes.find(kPictures - 1);
            if (last == handedTimes.end()) {
                std::fprintf(stderr, "the last picture did not reach the view\n");
                return false;
            }
            rates->handed = kPictures / std::chrono::duration<double>(last->second - start).count();
            std::printf("throughput run %s: %zu of %d pictures drawn\n", road ? "over the cable" : "straight",
                        drawnAt.size(), kPictures);
            return true;
        };
        for (int run = 0; run < kThroughputRuns; ++run) {
            Throughput t;
            if (!throughputRun(nullptr, &t.direct) || !throughputRun(&cable, &t.cable))
                return 1;
            const double referenceAfter = referenceFramesPerSecond(units);
            t.reference = (referenceBefore + referenceAfter) / 2;
            referenceBefore = referenceAfter;
            runs.push_back(t);
        }
        auto medianOf = [&](auto value) {
            std::vector<double> v;
            for (const Throughput& t : runs)
                v.push_back(value(t));
            return percentile(v, 0.5);
        };

        // Latency: paced at 60 pictures a second; the figures of pictures
        // from the 31st on (the first wait for the set-up).
        struct Latencies {
            std::vector<double> toView;
            std::vector<double> drawn;
        };
        // The phone writes from a thread of its own at 60 pictures a second
        // whatever the main thread does; a picture's time starts when its last
        // byte has gone into the socket (over the cable, the socket to the
        // phone's side of its link).
        auto pacedRun = [&](PSSGLView& target, const CableRoad* road) {
            Latencies out;
            PSSViewController controller;
            controller.setM_gv_screen(&target);
            Session session;
            if (!session.open(road))
                return out;
            std::vector<Clock::time_point> sentAt(units.size());
            HandOffWatch watch(target.frameStore());
            std::map<qint64, Clock::time_point> swappedAt;
            auto connection = QObject::connect(&target, &QOpenGLWidget::frameSwapped, [&] {
                if (watch.reached(target.drawnSequence()))
                    swappedAt.emplace(target.drawnSequence(), Clock::now());
            });
            std::atomic<bool> phoneDone{false};
            std::thread phone([&] {
                const auto start = Clock::now();
                for (int i = 0; i < kPictures; ++i) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 60));
                    session.phone.send(phonesim::videoPackets(units[std::size_t(i)], {65536}));
                    session.phone.waitUntilSent(10000);
                    sentAt[std::size_t(i)] = Clock::now();
                }
                phoneDone = true;
            });
            spinUntil([&] { return phoneDone.load(); }, 60000);
            spinUntil([&] { return swappedAt.count(kPictures - 1) != 0; }, 10000);
            phone.join();
            QObject::disconnect(connection);
            auto collect = [&](const std::map<qint64, Clock::time_point>& at, std::vector<double>& into) {
                for (const auto& [sequence, when] : at) {
                    if (sequence >= 30 && sequence < kPictures)
                        into.push_back(std::chrono::duration<double, std::milli>(when - sentAt[std::size_t(sequence)]).count());
                }
            };
            collect(watch.times(), out.toView);
            collect(swappedAt, out.drawn);
            return out;
        };
        const Latencies full = pacedRun(view, nullptr);
        const Latencies fullCable = pacedRun(view, &cable);
        view.hide();
        // The same stream into a view a sixteenth the area: drawing no longer
        // holds the main thread, which also reads the socket.
        PSSGLView small;
        small.setFixedSize(kWidth / 4, kHeight / 4);
        small.show();
        spinUntil([&] { return small.isValid(); }, 10000);
        const Latencies quarter = pacedRun(small, nullptr);
        const Latencies quarterCable = pacedRun(small, &cable);

        std::printf("compose after paint: median %.2f ms\n", percentile(composeMs, 0.5));
        for (std::size_t i = 0; i < runs.size(); ++i)
            std::printf("throughput run %zu: reference %.1f, drawn %.1f (%.2f), to view %.1f (%.2f); over the cable "
                        "drawn %.1f (%.2f of straight), to view %.1f (%.2f) pictures/s\n",
                        i + 1, runs[i].reference, runs[i].direct.drawn, runs[i].direct.drawn / runs[i].reference,
                        runs[i].direct.handed, runs[i].direct.handed / runs[i].reference, runs[i].cable.drawn,
                        runs[i].cable.drawn / runs[i].direct.drawn, runs[i].cable.handed,
                        runs[i].cable.handed / runs[i].direct.handed);
        std::printf("reference decode:   %.1f pictures/s (median)\n", medianOf([](const Throughput& t) { return t.reference; }));
        std::printf("ratio, drawn:       %.2f (median; goal >= 0.90)\n",
                    medianOf([](const Throughput& t) { return t.direct.drawn / t.reference; }));
        std::printf("ratio, to view:     %.2f (median)\n",
                    medianOf([](const Throughput& t) { return t.direct.handed / t.reference; }));
        std::printf("over the cable, drawn:   %.1f pictures/s, %.2f of the straight road (median)\n",
                    medianOf([](const Throughput& t) { return t.cable.drawn; }),
                    medianOf([](const Throughput& t) { return t.cable.drawn / t.direct.drawn; }));
        std::printf("over the cable, to view: %.1f pictures/s, %.2f of the straight road (median)\n",
                    medianOf([](const Throughput& t) { return t.cable.handed; }),
                    medianOf([](const Throughput& t) { return t.cable.handed / t.direct.handed; }));
        auto line = [](const char* what, const std::vector<double>& v) {
            std::printf("%-58s median %7.2f ms, 95th percentile %7.2f ms over %zu pictures\n", what,
                        percentile(v, 0.5), percentile(v, 0.95), v.size());
        };
        auto againstStraight = [](const char* what, const std::vector<double>& cableRoad, const std::vector<double>& straight) {
            const double median = percentile(straight, 0.5);
            const double high = percentile(straight, 0.95);
            std::printf("%-58s median %.2f, 95th percentile %.2f of the straight road's\n", what,
                        median > 0 ? percentile(cableRoad, 0.5) / median : 0, high > 0 ? percentile(cableRoad, 0.95) / high : 0);
        };
        line("paced 1080p view, last byte to view:", full.toView);
        line("paced 1080p view, last byte to end of draw:", full.drawn);
        line("paced 1080p view over the cable, last byte to view:", fullCable.toView);
        line("paced 1080p view over the cable, last byte to end of draw:", fullCable.drawn);
        againstStraight("  over the cable, 1080p, last byte to end of draw:", fullCable.drawn, full.drawn);
        line("paced 480x270 view, last byte to view:", quarter.toView);
        line("paced 480x270 view, last byte to end of draw:", quarter.drawn);
        line("paced 480x270 view over the cable, last byte to view:", quarterCable.toView);
        line("paced 480x270 view over the cable, last byte to end of draw:", quarterCable.drawn);
        againstStraight("  over the cable, 480x270, last byte to end of draw:", quarterCable.drawn, quarter.drawn);
        std::printf("(goal: median and 95th percentile under 16.7 ms)\n");
        std::printf("load average at the start: %s; at the end: %s\n", loadAtStart.c_str(), loadAverage().c_str());
        rc = 0;
    }
    xvfb.stop();
    return rc;
}
