// The sheet over the browser while a copy runs: what is being copied, the
// bytes of the current file, a bar and a cancel button. Window-modal, so the
// browser takes no drags, menus or closing meanwhile.
#pragma once

#include <QDialog>

class MTBProgressIndicator;
class MTPBrowserView;
class QLabel;
class RQButton;

class MTPBrowserTransferSheet : public QDialog {
    Q_OBJECT
public:
    explicit MTPBrowserTransferSheet(QWidget* browserWindow);

    // Shown before a copy starts: "preparing" and an empty second line.
    void begin();
    void end();
    void setPathLine(const QString& text);
    // The second line and the bar for bytes done of the current file.
    void setProgressInfo(quint64 done, quint64 total);

    QLabel* pathLine() const { return m_path; }
    QLabel* infoLine() const { return m_info; }
    MTBProgressIndicator* bar() const { return m_bar; }
    RQButton* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();

protected:
    void reject() override {}

private:
    MTPBrowserView* m_progressView = nullptr;
    QLabel* m_path = nullptr;
    QLabel* m_info = nullptr;
    MTBProgressIndicator* m_bar = nullptr;
    RQButton* m_cancel = nullptr;
};
