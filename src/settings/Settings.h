// The application's settings keys, the defaults registered before anything
// reads them, and the readers other areas share (resolution choice).
#pragma once

#include <QString>
#include <QStringList>

namespace platform {
class UserDefaults;
}

namespace Settings {

inline constexpr char kVeloquinMode[] = "VELOQUIN_MODE";
inline constexpr char kStartAtLogIn[] = "StartAtLogIn";
inline constexpr char kRegisterAutoConnectDevice[] = "RegisterAutoConnectDevice";
inline constexpr char kDeviceMacAddress[] = "DeviceMacAddress";
inline constexpr char kIsReceivedNotification[] = "IS_RECEIVED_NOTIFICATION";
inline constexpr char kIsShowPopupNoti[] = "IS_SHOW_POPUP_NOTI";
inline constexpr char kIsReceiveInternetNoti[] = "IS_RECEIVE_INTERNET_NOTI";
inline constexpr char kCallVolumeBooster[] = "CALL_VOLUME_BOOSTER";
inline constexpr char kContinuePlay[] = "CONTINUE_PLAY";
inline constexpr char kRegisterDisableScreenSaver[] = "RegisterDisableScreenSaver";
inline constexpr char kShowFileSharingField[] = "SHOW_FILE_SHARING_FIELD";
inline constexpr char kPositionSlider[] = "PositionSlider";
inline constexpr char kAudioPathChangeToDevice[] = "AUDIO_PATH_CHANGE_TO_DEVICE";
inline constexpr char kCapturedImagePath[] = "PreferenceSettingsCapturedImagePath";
inline constexpr char kDoNotShowQuitPopup[] = "DoNotShowPopUpWindowWhenQuitVeloquin";
inline constexpr char kAppleLocale[] = "AppleLocale";

// Notifications the settings windows post or observe.
inline constexpr char kDisableStatusItemNotification[] = "DISABLE_STATTUS_ITEM";
inline constexpr char kEnableStatusItemNotification[] = "ENABLE_STATTUS_ITEM";
inline constexpr char kChangeResolutionTextNotification[] = "CHANGE_RESOLUTION_TEXT";
inline constexpr char kBlockListTableReloadNotification[] = "BLOCK_LIST_TABLE_RELOAD";
inline constexpr char kAudioPathChangeNotification[] = "AUDIO_PATH_CHANGE_TO_DEVICE";
inline constexpr char kUpdateMenuForShortCutNotification[] = "UpdateMenuForShortCutNotification";

// Registers "PreferenceSettingsCapturedImagePath" (the Downloads folder) and
// "DoNotShowPopUpWindowWhenQuitVeloquin" (NO) on the standard defaults; the
// first thing every main does. Registered values are never written to disk.
void registerDefaults();
void registerDefaults(platform::UserDefaults& defaults);

// The user's own Downloads folder, absolute, computed on each call.
QString defaultSavedImagePath();

// The keys the settings window stores YES the first time it loads while they
// have no stored value, in the order it seeds them.
QStringList seededKeys();

// "PositionSlider" as a number: absent reads 1; stored as text "1".."3" or as
// an integer alike. Any other stored value comes back as it is (0 when not a number).
int positionSlider(const platform::UserDefaults& defaults);

// The platform's locale identifier ("en_GB").
QString appleLocale();

} // namespace Settings
