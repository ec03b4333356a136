// The confirmation before the phone's hotspot is switched over Wi-Fi, where
// the change ends the connection for a while: its texts follow the hotspot's
// state, and OK stops an enabled hotspot or starts one that is off.
#pragma once

#include "ui/dashboard/popups/ZRPopUpWindowController.h"

class CustomHotspotSubView;
class InstantHotspotService;
class QLabel;
class ZRCheckBox;

class ZRHotspotPopUpWindowController : public ZRPopUpWindowController {
    Q_OBJECT
public:
    explicit ZRHotspotPopUpWindowController(InstantHotspotService* hotspot, QObject* parent = nullptr);

    void didClickOkButton();

    QLabel* titleText() const { return m_titleText; }
    QLabel* hotspotNotice() const { return m_hotspotNotice; }
    ZRCheckBox* doNotShowBtn() const { return m_doNotShowBtn; }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    InstantHotspotService* m_hotspot;
    QLabel* m_titleText = nullptr;
    QLabel* m_hotspotNotice = nullptr;
    ZRCheckBox* m_doNotShowBtn = nullptr;
    CustomHotspotSubView* m_subViewHotspotWindow = nullptr;
};
