// The open-source notice: the bundled notice page in a text browser. Its
// links open in the desktop's browser, and only http or https ones.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class QTextBrowser;

class LicenseInfoWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    static inline const QString kNoticePage = QStringLiteral("OpenSourceAnnouncement_Veloquin_4.0.htm");
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 440;

    explicit LicenseInfoWindowController(QObject* parent = nullptr);
    // The notice page's path in the resources.
    static QString noticePagePath();
    QTextBrowser* webView() const { return m_webView; }
    void didClickConfirmButton() { close(); }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    QTextBrowser* m_webView = nullptr;
};
