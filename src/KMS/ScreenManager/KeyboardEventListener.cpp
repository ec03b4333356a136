// The key listener on synchronous key grabs: the capture thread asks the
// delegate per key and replays unclaimed keys to the focused window.
#include "KMS/ScreenManager/KeyboardEventListener.h"

#include "common/ScanCode.h"
#include "platform/Log.h"
#include "platform/input/X11InputCapture.h"

KeyboardEventListener::~KeyboardEventListener()
{
    if (m_capture)
        m_capture->stop();
}

void KeyboardEventListener::exeStart()
{
    platform::X11InputCapture::Options options;
    options.rawPointer = false;
    options.rawKeys = false;
    options.grabKeysAlways = true;
    options.threadName = "KeyboardEventListener";
    m_capture = std::make_unique<platform::X11InputCapture>(options);
    platform::InputCapture::Handlers handlers;
    handlers.onRecord = [this](const platform::InputRecord& r) { handleKeyboardEvent(r); };
    handlers.isShortCut = [this](uint16_t keyCode, uint32_t modifiers) {
        KeyboardEventListenerDelegate* d = m_delegate.load();
        if (!d)
            return true;
        platform::InputRecord event;
        event.type = platform::InputRecordType::KeyDown;
        event.keyCode = keyCode;
        event.modifiers = modifiers;
        return !d->keyboardEventListenerShouldReceiveEvent(this, event);
    };
    if (!m_capture->start(std::move(handlers))) {
        // No key is claimed; the listener still counts as started.
        VQ_LOG_ERROR("KMS") << "Fatal error: CGEventTapCreate() failed";
        m_capture.reset();
    }
    didStart();
}

void KeyboardEventListener::exeStop()
{
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
}

void KeyboardEventListener::handleKeyboardEvent(const platform::InputRecord& record)
{
    KeyboardEventListenerDelegate* d = m_delegate.load();
    if (!d || record.keyCode == 0xFFFF)
        return;
    const int32_t scanCode = ScanCode::scanCodeWithKeyCode(record.keyCode);
    if (record.type == platform::InputRecordType::KeyDown)
        d->keyboardEventListenerKeyDownForKeyWithScanCode(this, scanCode);
    else
        d->keyboardEventListenerKeyUpForKeyWithScanCode(this, scanCode);
}
