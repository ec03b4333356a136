// The column is laid out from the top down in y-up frames, each element from
// the one placed before it, so longer texts push every lower section down.
#include "settings/STGeneralView.h"

#include "common/LocalExtensions.h"
#include "platform/AttachedWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingButtons.h"
#include "settings/SettingViews.h"
#include "settings/Settings.h"
#include "settings/SettingsServices.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStringListModel>
#include <QWindow>

namespace {
constexpr double kWidth = 346;
constexpr double kBaseHeight = 484;
constexpr double kTextWidth = 300;      // texts at x 22
constexpr double kBoxTextWidth = 276;   // texts beside a check box, at x 46
constexpr double kButtonWidth = 100;
constexpr double kButtonHeight = 26;
constexpr double kDropDownWidth = 200;
constexpr double kDropDownHeight = 28;
constexpr double kListRowHeight = 28;
// The call-volume booster's band under the audio path: its title, box and
// text, 12 above the bottom, with the column's gap above its title.
constexpr double kBoosterBand = 48;

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

ZRTextField* wrappingText(QWidget* parent, double width)
{
    auto* field = new ZRTextField(QString(), parent);
    platform::View::setFrameOf(field, QRectF(0, 0, width, 20));
    return field;
}

ZRButton* changeButton(QWidget* parent)
{
    auto cell = std::make_unique<ZRGradientRectButton>();
    cell->setGradientRectType(1);
    auto* button = new ZRButton(parent, std::move(cell));
    button->resize(kButtonWidth, kButtonHeight);
    return button;
}

double heightOf(const QWidget* widget)
{
    return platform::View::frameOf(widget).height() > 0 ? platform::View::frameOf(widget).height()
                                                        : widget->height();
}
} // namespace

STGeneralView::STGeneralView(QWidget* parent) : platform::View(parent)
{
    auto title = [this] { return new SettingTitleView(this); };
    mirroredScreenResolution = title();
    disabelScreenSaver = title();
    saveCaptureImage = title();
    keyboardAndMouseShortcut = title();
    volumeBoosterDuring = title();
    continueToPlayVideo = title();
    audioPath = title();
    fileSharingField = title();

    mirroredScreenResolutionText = wrappingText(this, kTextWidth);
    resolutionText = new QLabel(this);
    resolutionText->setFont(mirroredScreenResolutionText->font());
    platform::View::setFrameOf(resolutionText, QRectF(0, 0, 200, 20));
    disableScreenSaverText = wrappingText(this, kBoxTextWidth);
    capturedImagePath = wrappingText(this, kTextWidth - 10);
    keyboardMouseText = wrappingText(this, kTextWidth);
    volumeBoosterText = wrappingText(this, kBoxTextWidth);
    continueToPlayingVideoText = wrappingText(this, kBoxTextWidth);
    audioPathText = wrappingText(this, kTextWidth);
    showFileSharingFieldText = wrappingText(this, kBoxTextWidth);

    changeMirroredResolutionButton = changeButton(this);
    changeCapturedImagePath = changeButton(this);
    setKeyboardAndMuouseShortcutButton = changeButton(this);
    audioPathSelectButton = new ZRButton(this, std::make_unique<ZRSettingButtonCell>());
    audioPathSelectButton->resize(kDropDownWidth, kDropDownHeight);
    connect(audioPathSelectButton, &ZRButton::clicked, this, [this] { selectPathClick(); });

    auto box = [this] {
        auto* b = new ZRCheckBox(QString(), this);
        b->resize(16, 16);
        return b;
    };
    disableScreenSaverCheckBox = box();
    continuePlayVideoCheckBox = box();
    volumeBoosterDuringCheckBox = box();
    showFileSharingFieldCheckBox = box();

    m_dropListPathTable = new ZRTabelView(this);
    m_listModel = new QStringListModel(this);
    m_dropListPathTable->setModel(m_listModel);
    m_dropListPathTable->setExtendedDelegate(this);
    m_dropListPathTable->setFrameShape(QFrame::Box);
    m_dropListPathTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dropListPathTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette listPalette = m_dropListPathTable->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::WindowText, QColor(195, 195, 195));
    m_dropListPathTable->setPalette(listPalette);
    m_dropListPathTable->hide();

    setFrameSize(QSizeF(kWidth, kBaseHeight));
}

STGeneralView::~STGeneralView()
{
    closeDropListWindow();
}

void STGeneralView::awakeFromNib()
{
    setStringLocalize();
    for (QWidget* w : {static_cast<QWidget*>(fileSharingField), static_cast<QWidget*>(showFileSharingFieldText),
                       static_cast<QWidget*>(showFileSharingFieldCheckBox)})
        w->hide();
    for (ZRTextField* t : {mirroredScreenResolutionText, disableScreenSaverText, keyboardMouseText,
                           volumeBoosterText, continueToPlayingVideoText, audioPathText})
        t->setIsAutoResize(true);

    m_listPathConect = {text("NAS_PC"), text("NAS_CONNECTED_DEVICE")};
    m_listModel->setStringList(m_listPathConect);
    const bool supported = settings::services().isSupportAudioPathChange();
    audioPathSelectButton->setEnabled(supported);
    audioPathText->setIsDimText(!supported);
    const bool toDevice = platform::UserDefaults::standardUserDefaults().boolForKey(
        QString::fromLatin1(Settings::kAudioPathChangeToDevice));
    audioPathSelectButton->setTitle(supported && toDevice ? text("NAS_CONNECTED_DEVICE") : text("NAS_PC"));
    m_isShowDropPathList = true;
}

void STGeneralView::setStringLocalize()
{
    mirroredScreenResolution->lableText()->setText(text("NAS_MIRRORED_SCREEN_RESOLUTION"));
    mirroredScreenResolutionText->setText(text("NAS_SETTING_APPLY_IN_WIFI"));
    disabelScreenSaver->lableText()->setText(text("NAS_DISABLE_SCREEN_SAVER"));
    disableScreenSaverText->setText(text("NAS_DISABLE_SCREEN_SAVER_DESCRIPTION"));
    saveCaptureImage->lableText()->setText(
        text("NAS_SETTINGS_SAVE_FILES_AND_CAPTURED_IMAES_TO").arg(QStringLiteral("(%1)").arg(text("NAS_PC"))));
    keyboardAndMouseShortcut->lableText()->setText(text("NAS_SETTINGS_TITLEBAR_KEYBOARD_MOUSE_SHORTCUT"));
    keyboardMouseText->setText(text("NAS_SETTING_SHORCUT_DESCRIPTION"));
    setKeyboardAndMuouseShortcutButton->setTitle(text("NAS_KMS_SET"));
    volumeBoosterDuring->lableText()->setText(text("NAS_VOLUME_BOOSTING_TITLE"));
    volumeBoosterText->setText(text("NAS_VOLUME_BOOSTING_DESCRIPTION"));
    continueToPlayVideo->lableText()->setText(text("NAS_SETTINGS_PLAY_VIDEO"));
    continueToPlayingVideoText->setText(text("NAS_PLAYING_VIDEO_DESCRIPTION"));
    audioPath->lableText()->setText(text("NAS_AUDIO_PATH"));
    audioPathText->setText(text("NAS_AUDIO_PATH_DESCRIPTION"));
    fileSharingField->lableText()->setText(text("NAS_FILE_SHARING_FIELD"));
    showFileSharingFieldText->setText(text("NAS_FILE_SHARING_FIELD_DESCRIPTION"));
    changeMirroredResolutionButton->setTitle(text("NAS_SETTINGS_BTN_CHANGE_AUTO_CONNECT_DEVICE"));
    changeCapturedImagePath->setTitle(text("NAS_SETTINGS_BTN_CHANGE_AUTO_CONNECT_DEVICE"));
}

double STGeneralView::viewHeight() const
{
    double height = kBaseHeight + kBoosterBand + heightOf(volumeBoosterText);
    for (const ZRTextField* t : {mirroredScreenResolutionText, disableScreenSaverText, keyboardMouseText,
                                 continueToPlayingVideoText, audioPathText})
        height += heightOf(t);
    return height;
}

void STGeneralView::layoutViews()
{
    if (m_layingOut)
        return;
    m_layingOut = true;
    for (ZRTextField* t : {mirroredScreenResolutionText, disableScreenSaverText, keyboardMouseText,
                           continueToPlayingVideoText, audioPathText, volumeBoosterText})
        t->applyDrawingRules();
    const double height = viewHeight();
    if (frame().size() != QSizeF(kWidth, height))
        setFrameSize(QSizeF(kWidth, height));

    const auto place = [](QWidget* w, double x, double y) {
        const double h = heightOf(w);
        const double wd = platform::View::frameOf(w).width() > 0 ? platform::View::frameOf(w).width() : w->width();
        platform::View::setFrameOf(w, QRectF(x, y, wd, h));
        return y;
    };
    const auto h = heightOf;
    const double resTitleY = place(mirroredScreenResolution, 0, height - 30);
    const double resDescY = place(mirroredScreenResolutionText, 22, resTitleY - h(mirroredScreenResolutionText) - 12);
    const double resTextY = place(resolutionText, 22, resDescY - h(resolutionText) - 8);
    place(changeMirroredResolutionButton, 226, resDescY - h(resolutionText) - 8);
    const double ssTitleY = place(disabelScreenSaver, 0, resTextY - h(disabelScreenSaver) - 12);
    place(disableScreenSaverCheckBox, 22, ssTitleY - 33);
    const double ssDescY = place(disableScreenSaverText, 46, ssTitleY - h(disableScreenSaverText) - 12);
    const double capTitleY = place(saveCaptureImage, 0, ssDescY - 42);
    const double pathY = place(capturedImagePath, 22, capTitleY - h(capturedImagePath) - 12);
    const double changeY = place(changeCapturedImagePath, 227, pathY - 32);
    const double kmTitleY = place(keyboardAndMouseShortcut, 0, changeY - 42);
    const double kmDescY = place(keyboardMouseText, 22, kmTitleY - h(keyboardMouseText) - 12);
    const double setY = place(setKeyboardAndMuouseShortcutButton, 227, kmDescY - 32);
    const double cpTitleY = place(continueToPlayVideo, 0, setY - 42);
    place(continuePlayVideoCheckBox, 22, cpTitleY - 33);
    const double cpDescY = place(continueToPlayingVideoText, 46, cpTitleY - h(continueToPlayingVideoText) - 12);
    const double apTitleY = place(audioPath, 0, cpDescY - 42);
    const double apDescY = place(audioPathText, 22, apTitleY - 12 - h(audioPathText));
    place(audioPathSelectButton, 22, apDescY - h(audioPathSelectButton) - 12);
    // The booster's band keeps its place at the bottom, whatever the column above does.
    const double vbDescY = place(volumeBoosterText, 46, 12);
    const double vbTitleY = place(volumeBoosterDuring, 0, vbDescY + h(volumeBoosterText) + 12);
    place(volumeBoosterDuringCheckBox, 22, vbTitleY - 33);

    if (auto* cell = audioPathSelectButton->cellAs<ZRSettingButtonCell>())
        cell->setSettingButtonType(2);
    if (const auto info = settings::services().connectionInfo(); info && info->srcWfdSupport.isValid())
        updateViewsWhenNotSupportPSS(info->srcWfdSupport.toInt() == 0);
    m_layingOut = false;
}

void STGeneralView::paintEvent(QPaintEvent* event)
{
    platform::View::paintEvent(event);
    layoutViews();
}

void STGeneralView::updateViewsWhenNotSupportPSS(bool notSupported)
{
    mirroredScreenResolutionText->setIsDimText(notSupported);
    capturedImagePath->setIsDimText(notSupported);
    continueToPlayingVideoText->setIsDimText(notSupported);
    continuePlayVideoCheckBox->setEnabled(!notSupported);
    QPalette p = resolutionText->palette();
    p.setColor(QPalette::WindowText, QColor(44, 163, 225, notSupported ? qRound(0.7 * 255) : 255));
    if (p != resolutionText->palette())
        resolutionText->setPalette(p);
}

void STGeneralView::selectPathClick()
{
    showDropListPath(m_isShowDropPathList);
}

void STGeneralView::showDropListPath(bool show)
{
    if (!show) {
        closeDropListWindow();
        m_isShowDropPathList = true;
        return;
    }
    QWidget* settingsWindow = window();
    // Both rows show whole inside the frame: two entries never scroll.
    m_dropListPathTable->resize(int(kDropDownWidth), int(kListRowHeight * m_listPathConect.size()) +
                                                         2 * m_dropListPathTable->frameWidth());
    for (int row = 0; row < m_listPathConect.size(); ++row)
        m_dropListPathTable->setRowHeight(row, int(kListRowHeight));
    const QPoint buttonTop = audioPathSelectButton->mapTo(settingsWindow, QPoint(0, 0));
    const QPointF anchor(m_dropListPathTable->width() * 0.5 + 29, settingsWindow->height() - buttonTop.y());
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::Right;
    options.distance = 0;
    options.backgroundColor = Qt::transparent;
    options.borderWidth = 0;
    options.cornerRadius = 0;
    m_dropPathListWindow = new platform::AttachedWindow(m_dropListPathTable, anchor, settingsWindow, options);
    m_dropPathListWindow->attachToParent();
    m_dropPathListWindow->raise();
    m_focusConnection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                [this] { onFocusWindowChanged(); });
    m_isShowDropPathList = false;
}

void STGeneralView::onFocusWindowChanged()
{
    // Another window (of this or any other program) became active.
    const QWindow* focus = QGuiApplication::focusWindow();
    const QWidget* own = window();
    if (focus && own && focus == own->windowHandle())
        return;
    if (focus && m_dropPathListWindow && focus == m_dropPathListWindow->windowHandle())
        return;
    closeDropListWindow();
}

void STGeneralView::closeDropListWindow()
{
    disconnect(m_focusConnection);
    if (m_dropPathListWindow) {
        m_dropPathListWindow->detachFromParent();
        m_dropListPathTable->hide();
        m_dropListPathTable->setParent(this);
        m_dropPathListWindow->close();
        m_dropPathListWindow->deleteLater();
        m_dropPathListWindow = nullptr;
    }
    m_isShowDropPathList = true;
}

void STGeneralView::tableViewDidClickedRow(ZRTabelView*, int row)
{
    if (row >= 0 && row < m_listPathConect.size()) {
        const QString chosen = m_listPathConect.at(row);
        audioPathSelectButton->setTitle(chosen);
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        const QString key = QString::fromLatin1(Settings::kAudioPathChangeToDevice);
        bool known = true;
        if (chosen == text("NAS_PC"))
            defaults.setBool(key, false);
        else if (chosen == text("NAS_CONNECTED_DEVICE"))
            defaults.setBool(key, true);
        else
            known = false;
        if (known)
            platform::NotificationCenter::defaultCenter().post(
                QString::fromLatin1(Settings::kAudioPathChangeNotification), nullptr, {});
    }
    if (m_dropPathListWindow)
        closeDropListWindow();
}
