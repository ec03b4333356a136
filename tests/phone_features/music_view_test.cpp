// The music strip with a player double: the computer's playback state against the
// phone's reports, the control words sent, failed loads, the close, the end of
// an item, stream addresses and the volume popup.
#include "phone_features/MusicStreamAddress.h"
#include "phone_features/VeloquinPlayMusicView.h"

#include "PhoneMusicSide.h"
#include "QtTestUtil.h"
#include "ShownWindows.h"
#include "platform/UserDefaults.h"
#include "ui/toolkit/VeloquinSliderViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using LoadResult = MusicPlayerBackend::LoadResult;

class PlayerDouble : public MusicPlayerBackend {
public:
    LoadResult nextResult = LoadResult::Playable;
    QList<QUrl> loads;
    QStringList calls;  // play, pause, stop, seek N
    float level = 1.0f;
    std::function<void()> endOfItem;

    void load(const QUrl& url, std::function<void(LoadResult)> done) override
    {
        loads << url;
        done(nextResult);
    }
    void play() override { calls << "play"; }
    void pause() override { calls << "pause"; }
    void stop() override { calls << "stop"; }
    void seek(qint64 s) override { calls << QStringLiteral("seek %1").arg(s); }
    float volume() const override { return level; }
    void setVolume(float v) override { level = v; }
    void setEndOfItemHandler(std::function<void()> h) override { endOfItem = std::move(h); }
};

constexpr int kPlayImage = 13;
constexpr int kPauseImage = 14;

class MusicViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath("defaults.conf"));
        m_defaults->setObject("VOLUME_LEVEL", 0.25);
        VeloquinPlayMusicView::Environment env;
        env.player = &m_player;
        env.defaults = m_defaults.get();
        env.controlPlayMusic = [this](const QString& word) { m_words << word; };
        env.setupPlayMusicView = [this](bool open) {
            m_areaCalls << open;
            // The dashboard stops the strip when it hides an open area.
            if (!open && m_areaOpen)
                m_view->stopMusic();
            m_areaOpen = open;
        };
        env.showAudioException = [this] { ++m_exceptions; };
        env.phone = [] { return PhoneHttp::Phone{"127.0.0.1", 6006}; };
        m_view = std::make_unique<VeloquinPlayMusicView>(env);
    }

    void loadTrack(const QString& uri = phonesim::musicStreamUri("http://ipaddr:6006/music/1.mp3", 4096))
    {
        m_view->setupWithData(phonesim::musicTrack("Song of Meadow", "Ana", uri));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    PlayerDouble m_player;
    std::unique_ptr<VeloquinPlayMusicView> m_view;
    QStringList m_words;
    QList<bool> m_areaCalls;
    bool m_areaOpen = false;
    int m_exceptions = 0;
};

TEST_F(MusicViewTest, LoadingShowsTheTrackAndRestoresTheVolume)
{
    EXPECT_EQ(m_view->musicState(), -1);
    EXPECT_FLOAT_EQ(m_player.level, 0.25f);
    loadTrack();
    EXPECT_EQ(m_view->trackTitle()->text(), "Song of Meadow");
    EXPECT_EQ(m_view->artist()->text(), "Ana");
    ASSERT_EQ(m_player.loads.size(), 1);
    EXPECT_EQ(m_player.loads.first(), QUrl("http://127.0.0.1:6006/music/1.mp3"));
    EXPECT_TRUE(m_player.calls.isEmpty()) << "a loaded track does not start by itself";
    EXPECT_TRUE(m_areaCalls.isEmpty()) << "the area opens only in session 1";

    m_view->setMusicSession(1);
    loadTrack();
    EXPECT_EQ(m_areaCalls, (QList<bool>{true, true}));
}

// One row per report: the state before, the phone's value, the state after,
// the player calls and the image.
TEST_F(MusicViewTest, PhoneReportsAgainstTheMacsState)
{
    struct Row {
        const char* what;
        int phoneState;
        int before;
        int after;
        QStringList calls;
        int image;
    } rows[] = {
        {"phone paused for us: keep playing", 1, 3, 3, {"play"}, kPauseImage},
        {"phone stopped: keep playing", 2, 3, 3, {"play"}, kPauseImage},
        {"phone plays itself: pause here", 3, 3, 2, {"pause"}, kPlayImage},
        {"call rings: pause here", 8, 3, 8, {"pause"}, kPlayImage},
        {"call over: play again", 8, 8, 3, {"play"}, kPauseImage},
        {"phone plays while we are paused", 3, 2, 2, {}, kPlayImage},
        {"phone reports while nothing played", 1, -1, -1, {}, kPlayImage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        loadTrack();
        if (row.before == 3 || row.before == 8)
            m_view->didClickPlayPauseBtn();
        if (row.before == 8)
            m_view->setMusicState(8);
        if (row.before == 2) {
            m_view->didClickPlayPauseBtn();
            m_view->didClickPlayPauseBtn();
        }
        ASSERT_EQ(m_view->musicState(), row.before);
        m_player.calls.clear();
        m_view->setMusicState(row.phoneState);
        EXPECT_EQ(m_view->musicState(), row.after);
        EXPECT_EQ(m_player.calls, row.calls);
        EXPECT_EQ(m_view->playPauseKind(), row.image);
    }
}

TEST_F(MusicViewTest, PlayPauseSendsMusicPauseAndIsIgnoredDuringACall)
{
    loadTrack();
    m_view->didClickPlayPauseBtn();
    EXPECT_EQ(m_words, QStringList{"music_pause"});
    EXPECT_EQ(m_player.calls, QStringList{"play"});
    EXPECT_EQ(m_view->playPauseKind(), kPauseImage);

    m_view->setMusicState(8);
    m_view->didClickPlayPauseBtn();
    EXPECT_EQ(m_view->musicState(), 8);
    m_view->setMusicState(8);
    m_view->didClickPlayPauseBtn();
    EXPECT_EQ(m_view->musicState(), 2);
    EXPECT_EQ(m_player.calls, (QStringList{"play", "pause", "play", "pause"}));
    EXPECT_EQ(m_words, QStringList{"music_pause"}) << "no play word exists";
}

TEST_F(MusicViewTest, FailedLoadsShowTheAudioNotice)
{
    // Properties that cannot be read: play shows the notice and sends nothing.
    m_player.nextResult = LoadResult::Failed;
    loadTrack();
    m_view->didClickPlayPauseBtn();
    EXPECT_EQ(m_exceptions, 1);
    EXPECT_TRUE(m_words.isEmpty());
    EXPECT_EQ(m_view->musicState(), -1);

    // A track that fails while the computer plays stops the playback.
    m_player.nextResult = LoadResult::Playable;
    loadTrack();
    m_view->didClickPlayPauseBtn();
    m_player.nextResult = LoadResult::NotPlayable;
    m_player.calls.clear();
    loadTrack();
    EXPECT_EQ(m_view->musicState(), 2);
    EXPECT_EQ(m_player.calls, QStringList{"stop"});
    EXPECT_EQ(m_exceptions, 2);
    EXPECT_EQ(m_view->playPauseKind(), kPlayImage);
}

// The notices showing now (the audio-exception notice's window).
QList<QWidget*> shownNotices() { return vqtest::shownWindowsNamed(QStringLiteral("ExceptionReportingWindow")); }

// A click as the pointer makes it: in, down, up.
void click(QWidget* button)
{
    const QPointF inside(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(inside);
    QEnterEvent enter(inside, inside, global);
    QApplication::sendEvent(button, &enter);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, inside, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
}

// The connection ends while the notice of a failed play is up: the dashboard
// deletes the strip, and nothing of the strip may run after that.
TEST_F(MusicViewTest, TheNoticeHoldsNothingUpAndGoesWithTheStrip)
{
    VeloquinPlayMusicView::Environment env;
    env.player = &m_player;
    env.defaults = m_defaults.get();
    auto view = std::make_unique<VeloquinPlayMusicView>(env);
    m_player.nextResult = LoadResult::Failed;
    view->setupWithData(phonesim::musicTrack("Song of Meadow", "Ana", phonesim::musicStreamUri("http://ipaddr:6006/a.mp3", 9)));

    // What a lost connection does, and the user's OK should the notice still wait.
    QTimer::singleShot(0, [&] { view.reset(); });
    QTimer::singleShot(20, [] {
        for (QWidget* notice : shownNotices())
            if (auto* dialog = qobject_cast<QDialog*>(notice))
                dialog->done(1);
    });
    click(view->playPauseButton());
    EXPECT_TRUE(view) << "the play handler waited in the notice";
    EXPECT_EQ(shownNotices().size(), 1) << "the notice is up while its handler has returned";
    EXPECT_TRUE(vqtest::spinUntil([&] { return !view; }, 2000));
    EXPECT_TRUE(shownNotices().isEmpty()) << "the notice outlived its strip";
}

TEST_F(MusicViewTest, StreamTextsWithoutAPhoneUrlAreNotOpened)
{
    for (const QString& uri : {QStringLiteral("audio/mpeg127.0.0.1:6006/a.mp3&size=5"),
                               QStringLiteral("audio/mpeghttp://127.0.0.1:6006/a.mp3"),
                               QStringLiteral("audio/mpeghttp://192.0.2.9:6006/a.mp3&size=5"),
                               QStringLiteral("audio/mpeghttp://127.0.0.1:8080/a.mp3&size=5")}) {
        SCOPED_TRACE(qPrintable(uri));
        loadTrack(uri);
        EXPECT_TRUE(m_player.loads.isEmpty());
        EXPECT_EQ(m_view->musicUri(), uri);
        m_view->didClickPlayPauseBtn();
    }
    EXPECT_EQ(m_exceptions, 4);
    EXPECT_TRUE(m_words.isEmpty());
}

TEST_F(MusicViewTest, StreamTextIsSplitAtHttpAndSize)
{
    const QVariantMap parts = musicstream::valueForStreaming("audio/mpeghttp://ipaddr:6006/m/a b.mp3&size=4096");
    EXPECT_EQ(parts.value("MUSIC_FORMAT_TYPE"), "audio/mpeg");
    EXPECT_EQ(parts.value("MUSIC_URL"), "http://ipaddr:6006/m/a b.mp3");
    EXPECT_EQ(parts.value("MUSIC_SIZE"), "4096");
    EXPECT_EQ(musicstream::streamUrl("audio/mpeghttp://ipaddr:6006/m/a b.mp3&size=4096", {"127.0.0.1", 6006})
                  ->toEncoded(),
              "http://127.0.0.1:6006/m/a%20b.mp3");
    EXPECT_TRUE(musicstream::valueForStreaming("http://x/a.mp3").isEmpty());
}

TEST_F(MusicViewTest, CloseAlwaysSendsMusicStopOnce)
{
    // Nothing played, area never opened.
    m_view->didClickCloseBtn();
    EXPECT_EQ(m_words, QStringList{"music_stop"});
    EXPECT_EQ(m_view->musicState(), 1);
    EXPECT_FALSE(m_defaults->boolForKey("OPENED_MUSIC"));

    // Played in an open area: the dashboard's hiding stops it.
    m_words.clear();
    m_view->setMusicSession(1);
    loadTrack();
    m_view->didClickPlayPauseBtn();
    m_view->didClickCloseBtn();
    EXPECT_EQ(m_words, (QStringList{"music_pause", "music_stop"}));
    EXPECT_EQ(m_view->playPauseKind(), kPlayImage);

    // Session 3 hides the area, which closes the strip.
    m_words.clear();
    m_view->setMusicSession(1);
    m_view->setMusicSession(3);
    EXPECT_EQ(m_words, QStringList{"music_stop"});
}

TEST_F(MusicViewTest, EndOfItemAndSkipsStopThePlayerAndAskThePhone)
{
    loadTrack();
    m_view->didClickPlayPauseBtn();
    m_player.calls.clear();
    ASSERT_TRUE(m_player.endOfItem);
    m_player.endOfItem();
    m_view->didClickPrevBtn();
    m_view->setCurrentTime(61);
    EXPECT_EQ(m_words, (QStringList{"music_pause", "music_next", "music_prev"}));
    EXPECT_EQ(m_player.calls, (QStringList{"stop", "stop", "seek 61"}));
}

TEST_F(MusicViewTest, MusicAppRecordAndOpeningIt)
{
    QVariantMap launched;
    int mainState = 3;
    VeloquinPlayMusicView::Environment env;
    env.player = &m_player;
    env.defaults = m_defaults.get();
    env.mainState = [&] { return mainState; };
    env.setMainState = [&](int s) { mainState = s; };
    env.mirroringWindowState = [] { return 0; };
    env.launchAppWithPackageName = [&](const QVariantMap& app) { launched = app; };
    VeloquinPlayMusicView view(env);
    view.openMusic();
    EXPECT_EQ(mainState, 1);
    EXPECT_TRUE(launched.isEmpty()) << "no record yet";
    view.setAppMusic({{"PACKAGENAME", "com.nrv.android.app.music"}});
    view.openMusic();
    EXPECT_EQ(launched.value("REPLYTEXT"), "launchMusicPlayer");
    EXPECT_EQ(launched.value("IDENTIFIER"), "com.nrv.android.app.music.common.activity.PlayerActivity");
    EXPECT_EQ(view.actionAreaWithPoint({20, 20}), 0);
    EXPECT_EQ(view.actionAreaWithPoint({330, 50}), -1);
}

TEST_F(MusicViewTest, VolumeButtonTogglesThePopupAndTheSliderStoresTheLevel)
{
    QWidget window;
    window.resize(344, 300);
    m_view->setParent(&window);
    window.show();
    m_view->showVolumeControlView();
    EXPECT_TRUE(m_view->isVolumePopupOpen());
    ASSERT_TRUE(m_view->volumeSlider());
    EXPECT_EQ(m_view->volumeSlider()->value(), 25);
    m_view->showVolumeControlView();
    EXPECT_FALSE(m_view->isVolumePopupOpen());
    m_view->showVolumeControlView();
    EXPECT_TRUE(m_view->isVolumePopupOpen());
    m_view->volumeSlider()->setValue(60);
    EXPECT_FLOAT_EQ(m_player.level, 0.6f);
    EXPECT_NEAR(m_defaults->objectForKey("VOLUME_LEVEL").toDouble(), 0.6, 1e-6);
    m_view->setParent(nullptr);
}

}  // namespace
