// The dashboard's music strip: the phone's current track (album art, title,
// artist) played on this computer, with play/pause, next, previous, close and
// a volume popup. Playing here pauses the phone's own player; the phone's
// playback, call and session reports move the strip's state.
#pragma once

#include "common/PhoneHttp.h"
#include "phone_features/MusicPlayerBackend.h"
#include "platform/AttachedWindow.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/toolkit/VeloquinSubViewBase.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>

class QLabel;
#include "ui/toolkit/VeloquinSliderViewBase.h"
class SExceptionReportingController;
class VQImageView;
class ZRButton;
class ZRDashBoardButtonCell;

namespace platform {
class UserDefaults;
}  // namespace platform

class VeloquinPlayMusicView : public VeloquinSubViewBase, public DashboardMusicPlayer {
    Q_OBJECT
public:
    enum MusicState { Loaded = -1, Closed = 1, Paused = 2, Playing = 3, PausedForCall = 8 };

    struct Environment {
        MusicPlayerBackend* player = nullptr;
        platform::UserDefaults* defaults = nullptr;
        // The connection controller's control word to the phone; empty: it does not answer.
        std::function<void(const QString& word)> controlPlayMusic;
        // The dashboard shows (true) or hides the music area; hiding closes the strip.
        std::function<void(bool open)> setupPlayMusicView;
        std::function<int()> mainState;
        std::function<void(int)> setMainState;
        // The mirroring window's state (3: the phone's own screen in use).
        std::function<int()> mirroringWindowState;
        std::function<void(const QVariantMap& app)> launchAppWithPackageName;
        // The audio-exception notice; empty: the toolkit's notice, modal to
        // the application without holding up the strip's handler.
        std::function<void()> showAudioException;
        // The phone's HTTP server; empty: the notification records' address.
        std::function<PhoneHttp::Phone()> phone;
    };

    static constexpr double kWidth = 344;
    static constexpr double kHeight = 100;

    explicit VeloquinPlayMusicView(Environment environment, QWidget* parent = nullptr);
    ~VeloquinPlayMusicView() override;

    // DashboardMusicPlayer
    void setMusicSession(int session) override;
    void setPlaybackState(int state) override { setMusicState(state); }
    void setCurrentTime(qint64 seconds) override;
    void setupWithMusicData(const QVariantMap& data) override { setupWithData(data); }
    void removeAlbumClickAction() override { m_albumOpensMusic = false; }
    void stopMusic() override;

    void setupWithData(const QVariantMap& data);
    void setMusicState(int phoneState);
    void setAppMusic(const QVariantMap& app);

    void didClickPlayPauseBtn();
    void didClickNextBtn() { skip(QStringLiteral("music_next")); }
    void didClickPrevBtn() { skip(QStringLiteral("music_prev")); }
    // The close button: the dashboard hides the area, which stops the music.
    void didClickCloseBtn();
    void showVolumeControlView();
    void closeVolumeControlView();
    void setVolumeLevel(float level);
    void openMusic();
    // 0 album art, 1 title, 2 artist, -1 elsewhere (view coordinates, y-up).
    int actionAreaWithPoint(const QPointF& yUpPoint) const;

    int musicState() const { return m_musicState; }
    int musicSession() const { return m_musicSession; }
    QString musicUri() const { return m_musicUri; }
    bool hasLoadError() const { return m_loadFailed; }
    bool isVolumePopupOpen() const { return m_volumeWindow != nullptr; }
    QVariantMap musicAppInfo() const { return m_musicAppInfo; }

    ZRButton* playPauseButton() const { return m_playPauseButton; }
    ZRButton* volumeButton() const { return m_volumeButton; }
    QLabel* trackTitle() const { return m_trackTitle; }
    QLabel* artist() const { return m_artist; }
    VQImageView* albumImage() const { return m_albumImage; }
    VeloquinSliderViewBase* volumeSlider() const { return m_volumeSlider; }
    // The play image (13) while not playing here, the pause image (14) while playing.
    int playPauseKind() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void sendWord(const QString& word);
    void failPlayback();
    void showPlayImage(bool play);
    void skip(const QString& word);
    void setUpPlaybackOfAsset(MusicPlayerBackend::LoadResult result);
    void showAudioException();
    PhoneHttp::Phone phone() const;
    platform::UserDefaults& defaults() const;

    Environment m_env;
    VQImageView* m_albumImage = nullptr;
    QLabel* m_trackTitle = nullptr;
    QLabel* m_artist = nullptr;
    ZRButton* m_prevButton = nullptr;
    ZRButton* m_playPauseButton = nullptr;
    ZRButton* m_nextButton = nullptr;
    ZRButton* m_closeButton = nullptr;
    ZRButton* m_volumeButton = nullptr;
    ZRDashBoardButtonCell* m_playPauseCell = nullptr;
    // The open popup's slider; none while it is closed.
    QPointer<VeloquinSliderViewBase> m_volumeSlider;
    QPointer<platform::AttachedWindow> m_volumeWindow;
    // Made at the first failed play; a child of the strip.
    SExceptionReportingController* m_exceptionNotice = nullptr;

    QString m_musicUri;
    QVariantMap m_musicData;
    QVariantMap m_musicAppInfo;
    int m_musicState = Loaded;
    int m_musicSession = 0;
    bool m_loadFailed = false;
    bool m_isClicked = false;
    bool m_albumOpensMusic = true;
    bool m_stopSent = false;
    int m_artGeneration = 0;
};
