// The key bridge between the listeners of keyboard sharing and a mirroring session.
#include "app/MirroringKeyBridge.h"

#include "PSSSession/PSSController.h"
#include "platform/input/InputRecord.h"

MirroringKeyBridge::MirroringKeyBridge(std::shared_ptr<HIDListener> hidListener)
    : m_hidListener(std::move(hidListener))
{
}

MirroringKeyBridge::~MirroringKeyBridge()
{
    if (m_hidListener)
        m_hidListener->removeDelegate(this);
}

void MirroringKeyBridge::setSession(PSSController* session)
{
    m_session = session;
    if (m_hidListener && session)
        m_hidListener->addDelegate(this);
}

std::shared_ptr<KeyboardEventListener> MirroringKeyBridge::makeKeyTap()
{
    auto tap = std::make_shared<KeyboardEventListener>();
    tap->setDelegate(this);
    return tap;
}

Qt::KeyboardModifiers MirroringKeyBridge::modifiersForFlags(uint32_t flags)
{
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, flags & platform::kModifierShift);
    modifiers.setFlag(Qt::ControlModifier, flags & platform::kModifierControl);
    modifiers.setFlag(Qt::AltModifier, flags & platform::kModifierOption);
    modifiers.setFlag(Qt::MetaModifier, flags & platform::kModifierCommand);
    return modifiers;
}

void MirroringKeyBridge::hidListenerKeyDownForKeyWithScanCode(HIDListener*, int32_t scanCode)
{
    if (PSSController* session = m_session.load())
        session->hidListenerKeyDownForKeyWithScanCode(scanCode);
}

void MirroringKeyBridge::hidListenerKeyUpForKeyWithScanCode(HIDListener*, int32_t scanCode)
{
    if (PSSController* session = m_session.load())
        session->hidListenerKeyUpForKeyWithScanCode(scanCode);
}

bool MirroringKeyBridge::keyboardEventListenerShouldReceiveEvent(KeyboardEventListener*,
                                                                 const platform::InputRecord& event)
{
    PSSController* session = m_session.load();
    if (!session)
        return false;
    // 0xFFFF: a key with no virtual key code.
    const std::optional<quint16> keyCode
        = event.keyCode == 0xFFFF ? std::nullopt : std::optional<quint16>(event.keyCode);
    return session->keyboardEventListenerShouldReceiveEvent(keyCode, modifiersForFlags(event.modifiers));
}

void MirroringKeyBridge::keyboardEventListenerKeyDownForKeyWithScanCode(KeyboardEventListener*, int32_t scanCode)
{
    if (PSSController* session = m_session.load())
        session->keyboardEventListenerKeyDownForKeyWithScanCode(scanCode);
}

void MirroringKeyBridge::keyboardEventListenerKeyUpForKeyWithScanCode(KeyboardEventListener*, int32_t scanCode)
{
    if (PSSController* session = m_session.load())
        session->keyboardEventListenerKeyUpForKeyWithScanCode(scanCode);
}
