// The music strip's states, its controls and the volume popup.
#include "phone_features/VeloquinPlayMusicView.h"

#include "common/LocalExtensions.h"
#include "phone_features/MusicStreamAddress.h"
#include "phone_features/NotificationImageFetch.h"
#include "phone_features/VQImageView.h"
#include "phone_features/VQNotification.h"
#include "platform/AttachedWindow.h"
#include "platform/ImageStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/popups/SNotificationPopupController.h"
#include "ui/toolkit/VeloquinSliderViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr const char* kTag = "MusicView";
const QString kVolumeLevel = QStringLiteral("VOLUME_LEVEL");
const QString kOpenedMusic = QStringLiteral("OPENED_MUSIC");
const QString kMusicPackage = QStringLiteral("com.nrv.android.app.music");

constexpr int kClose = 11;
constexpr int kPrev = 12;
constexpr int kPlay = 13;
constexpr int kPause = 14;
constexpr int kNext = 15;
constexpr int kVolume = 16;

ZRButton* musicButton(QWidget* parent, int kind, const QRectF& yUpFrame, ZRDashBoardButtonCell** cellOut = nullptr)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(kind);
    if (cellOut)
        *cellOut = cell.get();
    auto* button = new ZRButton(parent, std::move(cell));
    platform::View::setFrameOf(button, yUpFrame);
    return button;
}

QLabel* textLine(QWidget* parent, int pointSize, const QColor& colour, const QRectF& yUpFrame)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    platform::View::setFrameOf(label, yUpFrame);
    return label;
}

}  // namespace

VeloquinPlayMusicView::VeloquinPlayMusicView(Environment environment, QWidget* parent)
    : VeloquinSubViewBase(QRectF(0, 0, kWidth, kHeight), parent), m_env(std::move(environment))
{
    setBackgroundWithOneImage(QStringLiteral("dashboard_music_bg"), true);
    m_albumImage = new VQImageView(this);
    platform::View::setFrameOf(m_albumImage, QRectF(12, 12, 76, 76));
    m_albumImage->setImage(platform::imageNamed(QStringLiteral("music_album_image_default")));
    m_trackTitle = textLine(this, 13, QColor(30, 30, 30), QRectF(100, 62, 210, 20));
    m_artist = textLine(this, 11, QColor(110, 110, 110), QRectF(100, 44, 210, 16));
    m_prevButton = musicButton(this, kPrev, QRectF(100, 10, 28, 28));
    m_playPauseButton = musicButton(this, kPlay, QRectF(140, 10, 28, 28), &m_playPauseCell);
    m_nextButton = musicButton(this, kNext, QRectF(180, 10, 28, 28));
    m_volumeButton = musicButton(this, kVolume, QRectF(300, 10, 28, 28));
    m_closeButton = musicButton(this, kClose, QRectF(318, 76, 20, 20));
    connect(m_prevButton, &ZRButton::clicked, this, [this] { didClickPrevBtn(); });
    connect(m_playPauseButton, &ZRButton::clicked, this, [this] { didClickPlayPauseBtn(); });
    connect(m_nextButton, &ZRButton::clicked, this, [this] { didClickNextBtn(); });
    connect(m_volumeButton, &ZRButton::clicked, this, [this] { showVolumeControlView(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { didClickCloseBtn(); });

    if (m_env.player) {
        m_env.player->setEndOfItemHandler([this] { didClickNextBtn(); });
        const QVariant stored = defaults().objectForKey(kVolumeLevel);
        if (stored.isValid())
            m_env.player->setVolume(stored.toFloat());
    }
    m_musicState = Loaded;
}

VeloquinPlayMusicView::~VeloquinPlayMusicView()
{
    if (m_env.player)
        m_env.player->setEndOfItemHandler(nullptr);
    closeVolumeControlView();
}

platform::UserDefaults& VeloquinPlayMusicView::defaults() const
{
    return m_env.defaults ? *m_env.defaults : platform::UserDefaults::standardUserDefaults();
}

PhoneHttp::Phone VeloquinPlayMusicView::phone() const
{
    if (m_env.phone)
        return m_env.phone();
    return {VQNotification::connectionHost(), VQNotification::phoneHttpPort()};
}

void VeloquinPlayMusicView::sendWord(const QString& word)
{
    if (m_env.controlPlayMusic)
        m_env.controlPlayMusic(word);
}

int VeloquinPlayMusicView::playPauseKind() const { return m_playPauseCell ? m_playPauseCell->dashBoardType() : kPlay; }

void VeloquinPlayMusicView::showPlayImage(bool play)
{
    m_playPauseCell->setDashBoardType(play ? kPlay : kPause);
    m_playPauseButton->update();
}

void VeloquinPlayMusicView::showAudioException()
{
    if (m_env.showAudioException) {
        m_env.showAudioException();
        return;
    }
    // The strip's one notice goes with the strip; showing it holds up nothing.
    if (!m_exceptionNotice)
        m_exceptionNotice =
            new SExceptionReportingController(SExceptionReportingController::UnsupportedAudioCodec, this);
    m_exceptionNotice->open();
}

void VeloquinPlayMusicView::failPlayback()
{
    if (m_env.player)
        m_env.player->stop();
    showPlayImage(true);
    showAudioException();
    update();
}

void VeloquinPlayMusicView::setupWithData(const QVariantMap& data)
{
    m_musicData = data;
    const int generation = ++m_artGeneration;
    if (const auto art = musicstream::albumArtUrl(data.value(QStringLiteral("MusicCurAlbumArtUri")).toString(), phone())) {
        QPointer<VeloquinPlayMusicView> self(this);
        NotificationImageFetch::queue(art->toString(), NotificationImageFetch::Kind::Thumbnail,
                                      {phone().host, phone().usbHttpPort}, [self, generation](const QImage& image) {
                                          if (self && generation == self->m_artGeneration)
                                              self->m_albumImage->setImage(image);
                                      });
    }
    else {
        m_albumImage->setImage(platform::imageNamed(QStringLiteral("music_album_image_default")));
    }
    m_trackTitle->setText(data.value(QStringLiteral("MusicTitle")).toString());
    m_artist->setText(data.value(QStringLiteral("MusicArtist")).toString());

    m_musicUri = data.value(QStringLiteral("MusicCurUri")).toString();
    const auto url = musicstream::streamUrl(m_musicUri, phone());
    if (!url) {
        // Nothing to stream: play shows the audio-exception notice.
        VQ_LOG_INFO(kTag) << "the track has no stream on the phone's server";
        setUpPlaybackOfAsset(MusicPlayerBackend::LoadResult::Failed);
    }
    else if (m_env.player) {
        QPointer<VeloquinPlayMusicView> self(this);
        m_env.player->load(*url, [self](MusicPlayerBackend::LoadResult result) {
            if (self)
                self->setUpPlaybackOfAsset(result);
        });
    }
    if (m_musicSession == 1 && m_env.setupPlayMusicView)
        m_env.setupPlayMusicView(true);
}

void VeloquinPlayMusicView::setUpPlaybackOfAsset(MusicPlayerBackend::LoadResult result)
{
    m_loadFailed = result == MusicPlayerBackend::LoadResult::Failed;
    if (result == MusicPlayerBackend::LoadResult::Playable)
        return;
    if (m_musicState == Playing) {
        m_musicState = Paused;
        failPlayback();
    }
}

void VeloquinPlayMusicView::didClickPlayPauseBtn()
{
    if (m_musicState == PausedForCall)
        return;
    if (m_musicState == Playing) {
        m_musicState = Paused;
        if (m_env.player)
            m_env.player->pause();
        showPlayImage(true);
        return;
    }
    if (m_loadFailed) {
        showAudioException();
        update();
        return;
    }
    sendWord(QStringLiteral("music_pause"));
    m_musicState = Playing;
    m_stopSent = false;
    if (m_env.player)
        m_env.player->play();
    showPlayImage(false);
}

void VeloquinPlayMusicView::skip(const QString& word)
{
    if (m_env.player)
        m_env.player->stop();
    if (m_env.controlPlayMusic)
        m_env.controlPlayMusic(word);
}

void VeloquinPlayMusicView::setMusicState(int phoneState)
{
    MusicPlayerBackend* player = m_env.player;
    if ((phoneState == 1 || phoneState == 2) && m_musicState == Playing) {
        if (m_loadFailed) {
            m_musicState = Paused;
            failPlayback();
        }
        else {
            if (player)
                player->play();
            showPlayImage(false);
        }
    }
    else if (phoneState == 3 && m_musicState == Playing) {
        m_musicState = Paused;
        if (player)
            player->pause();
        showPlayImage(true);
    }
    else if (phoneState == 8 && m_musicState == Playing) {
        m_musicState = PausedForCall;
        if (player)
            player->pause();
        showPlayImage(true);
    }
    else if (phoneState == 8 && m_musicState == PausedForCall) {
        m_musicState = Playing;
        if (player)
            player->play();
        showPlayImage(false);
    }
    update();
}

void VeloquinPlayMusicView::setMusicSession(int session)
{
    m_musicSession = session;
    if (session == 1 && m_env.setupPlayMusicView)
        m_env.setupPlayMusicView(true);
    else if (session == 3 && m_env.setupPlayMusicView)
        m_env.setupPlayMusicView(false);
}

void VeloquinPlayMusicView::setCurrentTime(qint64 seconds)
{
    if (m_env.player)
        m_env.player->seek(seconds);
}

void VeloquinPlayMusicView::stopMusic()
{
    sendWord(QStringLiteral("music_stop"));
    m_stopSent = true;
    if (m_env.player)
        m_env.player->pause();
    m_musicState = Closed;
    defaults().setBool(kOpenedMusic, false);
    showPlayImage(true);
    update();
    m_closeButton->cell()->setButtonState(0);
    m_closeButton->update();
    closeVolumeControlView();
}

void VeloquinPlayMusicView::didClickCloseBtn()
{
    m_stopSent = false;
    // The dashboard's close of the area stops the music; an area it does not
    // count as open is stopped here, so "music_stop" always goes out once.
    if (m_env.setupPlayMusicView)
        m_env.setupPlayMusicView(false);
    if (!m_stopSent)
        stopMusic();
}

void VeloquinPlayMusicView::showVolumeControlView()
{
    if (m_volumeWindow || m_isClicked) {
        closeVolumeControlView();
        m_isClicked = false;
        return;
    }
    QWidget* host = window();
    if (!host)
        return;
    m_isClicked = true;
    // The popup owns its content and takes it along when it goes.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("volumeControlView"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#volumeControlView { background: white; border: 1px solid #c8c8c8; "
                                          "border-radius: 4px; }"));
    content->resize(32, 110);
    m_volumeSlider = new VeloquinSliderViewBase(Qt::Vertical, content);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setGeometry(6, 5, 20, 100);
    m_volumeSlider->setValue(qRound((m_env.player ? m_env.player->volume() : 1.0f) * 100));
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) { setVolumeLevel(value / 100.0f); });
    const QRectF volume = platform::View::frameOf(m_volumeButton);
    const QPointF inHost = mapTo(host, QPoint(0, 0));
    // Right of the volume button, hanging down from near the strip's top.
    const double hostHeight = host->height();
    const QPointF anchor(inHost.x() + volume.x() + volume.width() + 6,
                         hostHeight - inHost.y() - height() + kHeight - 30);
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::RightBottom;
    options.backgroundColor = Qt::transparent;
    m_volumeWindow = new platform::AttachedWindow(content, anchor, host, options);
    connect(m_volumeWindow, &platform::AttachedWindow::resignedKey, this, [this] { closeVolumeControlView(); });
    m_volumeWindow->attachToParent();
    m_volumeWindow->activateWindow();
    m_volumeWindow->raise();
}

void VeloquinPlayMusicView::closeVolumeControlView()
{
    if (!m_volumeWindow)
        return;
    // A click on the button that took the popup's focus away must not open it again.
    if (!m_volumeButton->underMouse())
        m_isClicked = false;
    platform::AttachedWindow* window = m_volumeWindow;
    m_volumeWindow = nullptr;
    window->detachFromParent();
    window->hide();
    window->deleteLater();
}

void VeloquinPlayMusicView::setVolumeLevel(float level)
{
    if (!m_env.player)
        return;
    m_env.player->setVolume(level);
    defaults().setObject(kVolumeLevel, static_cast<double>(m_env.player->volume()));
}

void VeloquinPlayMusicView::setAppMusic(const QVariantMap& app)
{
    m_musicAppInfo = app;
    m_musicAppInfo.insert(QStringLiteral("REPLYTEXT"), QStringLiteral("launchMusicPlayer"));
    m_musicAppInfo.insert(QStringLiteral("IDENTIFIER"), kMusicPackage + QStringLiteral(".common.activity.PlayerActivity"));
}

void VeloquinPlayMusicView::openMusic()
{
    const int state = m_env.mainState ? m_env.mainState() : 0;
    const bool phoneScreenInUse = !m_env.mirroringWindowState || m_env.mirroringWindowState() == 3;
    if (!(state == 1 && !phoneScreenInUse) && m_env.setMainState)
        m_env.setMainState(state == 3 ? 1 : state);
    if (!m_musicAppInfo.isEmpty() && m_env.launchAppWithPackageName)
        m_env.launchAppWithPackageName(m_musicAppInfo);
}

int VeloquinPlayMusicView::actionAreaWithPoint(const QPointF& p) const
{
    if (platform::View::frameOf(m_albumImage).contains(p))
        return 0;
    if (platform::View::frameOf(m_trackTitle).contains(p))
        return 1;
    if (platform::View::frameOf(m_artist).contains(p))
        return 2;
    return -1;
}

void VeloquinPlayMusicView::mousePressEvent(QMouseEvent* event)
{
    const QPointF yUp(event->position().x(), height() - event->position().y());
    const int area = actionAreaWithPoint(yUp);
    if (area >= 0 && (area != 0 || m_albumOpensMusic))
        openMusic();
    VeloquinSubViewBase::mousePressEvent(event);
}

void VeloquinPlayMusicView::mouseReleaseEvent(QMouseEvent* event)
{
    openMusic();
    VeloquinSubViewBase::mouseReleaseEvent(event);
}
