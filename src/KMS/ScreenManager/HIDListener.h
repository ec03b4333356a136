// Every key press and release of every keyboard, as phone key codes, to any
// number of delegates on the main thread. It only watches: the keys still
// reach the desktop.
#pragma once

#include "common/ZROperator.h"
#include "platform/input/InputCapture.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class HIDListener;

class HIDListenerDelegate {
public:
    virtual ~HIDListenerDelegate() = default;
    virtual void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int32_t) {}
    virtual void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int32_t) {}
};

class HIDListener : public ZROperator {
    Q_OBJECT
public:
    HIDListener() = default;
    ~HIDListener() override;

    static std::shared_ptr<HIDListener> sharedInstance();

    // Each delegate at most once; order of registration is the order of calls.
    void addDelegate(HIDListenerDelegate* delegate);
    void removeDelegate(HIDListenerDelegate* delegate);

    // The HID keyboard usage of a Linux key code; 0 for keys without one.
    static unsigned usageForEvdevCode(unsigned evdevCode);

    QString className() const override { return QStringLiteral("HIDListener"); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void deviceDidRecieveInput(const platform::InputRecord& record);

    std::vector<HIDListenerDelegate*> m_delegates;
    // Keys seen going down: X may report one release twice while another
    // client holds a passive grab on the key (the mirroring key tap), and a
    // phone must not get a release it had already been sent.
    std::bitset<256> m_keysDown;
    std::unique_ptr<platform::InputCapture> m_capture;
};
