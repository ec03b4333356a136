// Hands a mirroring session the keys of the shared HID listener and of its
// own key tap. One bridge per session, made with it and gone with it.
#pragma once

#include "KMS/ScreenManager/HIDListener.h"
#include "KMS/ScreenManager/KeyboardEventListener.h"

#include <memory>

class PSSController;

class MirroringKeyBridge : public HIDListenerDelegate, public KeyboardEventListenerDelegate {
public:
    explicit MirroringKeyBridge(std::shared_ptr<HIDListener> hidListener);
    ~MirroringKeyBridge() override;

    // Set once, right after the session is made and before it starts.
    void setSession(PSSController* session);

    // A key tap that reports here.
    std::shared_ptr<KeyboardEventListener> makeKeyTap();

    // The tap's modifier flags as the session weighs them.
    static Qt::KeyboardModifiers modifiersForFlags(uint32_t flags);

    void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int32_t scanCode) override;
    void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int32_t scanCode) override;
    // Capture thread.
    bool keyboardEventListenerShouldReceiveEvent(KeyboardEventListener*, const platform::InputRecord& event) override;
    void keyboardEventListenerKeyDownForKeyWithScanCode(KeyboardEventListener*, int32_t scanCode) override;
    void keyboardEventListenerKeyUpForKeyWithScanCode(KeyboardEventListener*, int32_t scanCode) override;

private:
    std::shared_ptr<HIDListener> m_hidListener;
    // The session owns its key tap and stops it (ending its capture thread)
    // before it goes, so the tap never asks a session that is gone.
    std::atomic<PSSController*> m_session{nullptr};
};
