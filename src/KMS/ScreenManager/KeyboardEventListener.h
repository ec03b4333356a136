// Keys taken from the desktop while mirroring: every key goes through the
// delegate on the capture thread; a claimed key never reaches the desktop and
// is reported on the main thread with its phone code.
#pragma once

#include "common/ZROperator.h"
#include "platform/input/InputCapture.h"

#include <cstdint>
#include <memory>

class KeyboardEventListener;

class KeyboardEventListenerDelegate {
public:
    virtual ~KeyboardEventListenerDelegate() = default;
    // Capture thread; event is a key record (virtual key code and modifier flags).
    virtual bool keyboardEventListenerShouldReceiveEvent(KeyboardEventListener*, const platform::InputRecord& event) = 0;
    virtual void keyboardEventListenerKeyDownForKeyWithScanCode(KeyboardEventListener*, int32_t) {}
    virtual void keyboardEventListenerKeyUpForKeyWithScanCode(KeyboardEventListener*, int32_t) {}
};

class KeyboardEventListener : public ZROperator {
    Q_OBJECT
public:
    KeyboardEventListener() = default;
    ~KeyboardEventListener() override;

    // Set before start; read from the capture thread while running.
    void setDelegate(KeyboardEventListenerDelegate* delegate) { m_delegate = delegate; }

    QString className() const override { return QStringLiteral("KeyboardEventListener"); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void handleKeyboardEvent(const platform::InputRecord& record);

    std::atomic<KeyboardEventListenerDelegate*> m_delegate{nullptr};
    std::unique_ptr<platform::InputCapture> m_capture;
};
