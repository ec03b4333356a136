// The help popup: it names the help page for the user's language and hands
// it to the desktop's browser as it opens; OK closes it. No web engine runs
// inside the application.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <QUrl>

class ZRTextField;

class HelpPopupWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 170;

    explicit HelpPopupWindowController(QObject* parent = nullptr);
    // The address handed to the browser; empty when the help base was refused.
    QUrl helpURL() const { return m_helpURL; }
    void didComfirmButton() { close(); }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    QUrl m_helpURL;
    ZRTextField* m_message = nullptr;
};
