// The HID listener on XInput2 raw keys: X11 key code - 8 is the Linux key
// code, which goes through its HID usage to the phone's code so that the
// keyboard table stays the one place that decides it.
#include "KMS/ScreenManager/HIDListener.h"

#include "common/ScanCode.h"
#include "platform/Log.h"
#include "platform/input/X11InputCapture.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

const std::array<uint16_t, 256>& evdevToUsage()
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        // The inverse of the usage table; where two usages give one code the lower one wins.
        for (unsigned usage = 255; usage >= 4; --usage) {
            const int32_t code = ScanCode::scanCodeWithUsage(usage);
            if (code > 0 && code < 256)
                t[code] = static_cast<uint16_t>(usage);
        }
        // Keys the table sends as another code: the Meta keys (as Ctrl) and Home.
        t[125] = 227;
        t[126] = 231;
        t[102] = 74;
        return t;
    }();
    return table;
}

}  // namespace

HIDListener::~HIDListener()
{
    if (m_capture)
        m_capture->stop();
}

std::shared_ptr<HIDListener> HIDListener::sharedInstance()
{
    static std::mutex creation;
    std::lock_guard lock(creation);
    static std::shared_ptr<HIDListener> instance = std::make_shared<HIDListener>();
    return instance;
}

void HIDListener::addDelegate(HIDListenerDelegate* delegate)
{
    if (std::find(m_delegates.begin(), m_delegates.end(), delegate) == m_delegates.end())
        m_delegates.push_back(delegate);
}

void HIDListener::removeDelegate(HIDListenerDelegate* delegate)
{
    m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), delegate), m_delegates.end());
}

unsigned HIDListener::usageForEvdevCode(unsigned evdevCode)
{
    return evdevCode < 256 ? evdevToUsage()[evdevCode] : 0;
}

void HIDListener::exeStart()
{
    platform::X11InputCapture::Options options;
    options.rawPointer = false;
    options.rawKeys = true;
    options.threadName = "HIDListener";
    m_capture = std::make_unique<platform::X11InputCapture>(options);
    platform::InputCapture::Handlers handlers;
    handlers.onRecord = [this](const platform::InputRecord& r) { deviceDidRecieveInput(r); };
    if (!m_capture->start(std::move(handlers))) {
        m_capture.reset();
        stopWithError(platform::makeError(QStringLiteral("HIDListenerErrorDomain"), -1,
                                          QStringLiteral("no keyboard input to listen to")));
        return;
    }
    didStart();
}

void HIDListener::exeStop()
{
    m_keysDown.reset();
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
}

void HIDListener::deviceDidRecieveInput(const platform::InputRecord& record)
{
    if (record.nativeKeyCode < 8 || record.nativeKeyCode > 255)
        return;
    const bool down = record.type == platform::InputRecordType::KeyDown;
    if (!down && !m_keysDown.test(record.nativeKeyCode))
        return;
    m_keysDown.set(record.nativeKeyCode, down);
    const unsigned usage = usageForEvdevCode(record.nativeKeyCode - 8u);
    const int32_t scanCode = ScanCode::scanCodeWithUsage(usage);
    // A copy: a delegate may remove itself while being called.
    const std::vector<HIDListenerDelegate*> delegates = m_delegates;
    for (HIDListenerDelegate* d : delegates) {
        if (down)
            d->hidListenerKeyDownForKeyWithScanCode(this, scanCode);
        else
            d->hidListenerKeyUpForKeyWithScanCode(this, scanCode);
    }
}
