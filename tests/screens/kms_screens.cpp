// Screens of keyboard and mouse sharing: the keyboard and mouse pane and the
// sharing toast in each of its states.
#include "ScreenRegistry.h"

#include "KMS/ui/KMSIndicatorWindowController.h"
#include "KMS/ui/KeyboardMouseWindowController.h"
#include "common/LocalExtensions.h"

namespace {
// Runs one state function on a new toast before handing it over. The parameter is a plain function
// pointer, so the lambdas passed in can't capture anything. Each of them ends with hide(), which
// leaves the toast prepared but out of sight until the renderer shows it.
std::unique_ptr<QWidget> toastIn(void (*state)(KMSIndicatorWindowController&))
{
    auto toast = std::make_unique<KMSIndicatorWindowController>();
    state(*toast);
    return toast;
}
}  // namespace

VQ_SCREEN(kmsPaneEmpty, "kms_keyboard_mouse_pane_empty", "keyboard and mouse pane, no shortcuts with Edit and Delete off")
{
    return std::make_unique<KeyboardMouseWindowController>();
}

VQ_SCREEN(kmsPaneLines, "kms_keyboard_mouse_pane", "keyboard and mouse pane, four shortcuts")
{
    // Static because the pane receives a pointer to the map and is drawn after this function has
    // returned. A local map would be gone by then.
    static KMSFunctionHotKeys::HotKeyMap record{
        {"F1", 158}, {"F3", 172}, {"F12", 115},
        {localizedString(QStringLiteral("NAS_SETTING_RIGHT_MOUSE")), -1}};
    auto pane = std::make_unique<KeyboardMouseWindowController>();
    pane->setRecordValue(&record);
    return pane;
}

VQ_SCREEN(kmsPaneRecording, "kms_keyboard_mouse_pane_recording", "keyboard and mouse pane, waiting for a new mode-switch shortcut")
{
    auto pane = std::make_unique<KeyboardMouseWindowController>();
    // Calls the button's handler directly, so the pane starts waiting for a shortcut without a
    // real click.
    pane->didClickChangeModeShortcutButton();
    return pane;
}

VQ_SCREEN(kmsToastInitial, "kms_toast_initial", "sharing toast, sharing started")
{
    return toastIn([](KMSIndicatorWindowController& t) { t.showWindow(); t.hide(); });
}

VQ_SCREEN(kmsToastHeld, "kms_toast_default", "sharing toast, held back by a bubble")
{
    // The toast is hidden again right after the call, so the picture is taken without waiting for
    // the 2.0 to run out.
    return toastIn([](KMSIndicatorWindowController& t) { t.showIndicatorWindowWhile(2.0); t.hide(); });
}

VQ_SCREEN(kmsToastPhoneLeft, "kms_toast_phone_left", "sharing toast, on the phone at the left")
{
    return toastIn([](KMSIndicatorWindowController& t) {
        // The side is set before the toast is asked to show, so that its content is made for that
        // side. The other three direction screens keep the same order.
        t.didChangePhoneDirection(KMSSettingDevicePositionLeft);
        t.showIndicatorWindowAfterEnteringPhone();
        t.hide();
    });
}

VQ_SCREEN(kmsToastPhoneRight, "kms_toast_phone_right", "sharing toast, on the phone at the right")
{
    return toastIn([](KMSIndicatorWindowController& t) {
        t.didChangePhoneDirection(KMSSettingDevicePositionRight);
        t.showIndicatorWindowAfterEnteringPhone();
        t.hide();
    });
}

VQ_SCREEN(kmsToastBackLeft, "kms_toast_back_left", "sharing toast, back here with the phone at the left")
{
    return toastIn([](KMSIndicatorWindowController& t) {
        t.didChangePhoneDirection(KMSSettingDevicePositionLeft);
        // Same side as in kms_toast_phone_left; the difference lies in the call for leaving the
        // phone instead of entering it.
        t.showIndicatorWindowAfterLeavingPhone();
        t.hide();
    });
}

VQ_SCREEN(kmsToastBackRight, "kms_toast_back_right", "sharing toast, back here with the phone at the right")
{
    return toastIn([](KMSIndicatorWindowController& t) {
        t.didChangePhoneDirection(KMSSettingDevicePositionRight);
        t.showIndicatorWindowAfterLeavingPhone();
        t.hide();
    });
}
