// The quick text input window: text typed on the desktop goes to the phone's
// focused field in one piece. Return breaks the line; Shift+Return (or the
// enter button) sends the whole text as "QuickInput" and empties the input,
// and the window stays open for the next text.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QTextEdit;
class ZRButton;
class ZRTextField;

class QuickInputWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 170;

    // send: the connection controller's postQuickInputMsgWithStr.
    explicit QuickInputWindowController(std::function<void(const QString&)> send, QObject* parent = nullptr);
    ~QuickInputWindowController() override;

    QWidget* window() const { return m_window; }
    QTextEdit* inputTextView() const { return m_input; }
    ZRButton* enterButton() const { return m_enterButton; }
    ZRButton* closeButton() const { return m_closeButton; }
    bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool open) { m_isOpen = open; }

    void sendAction();
    // The window's close button.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateEnterButton();

    std::function<void(const QString&)> m_send;
    QPointer<QWidget> m_window;
    ZRTextField* m_titleText = nullptr;
    ZRTextField* m_guideText = nullptr;
    QTextEdit* m_input = nullptr;
    ZRButton* m_closeButton = nullptr;
    ZRButton* m_enterButton = nullptr;
    bool m_isOpen = false;
};

namespace quickpanel {
// The mirroring window's quick-input maker: a new window whose controller
// lives with it (closing it deletes both), placed at the y-up global origin
// the skin computes for its size, shown by the caller.
QWidget* makeQuickInputWindow(std::function<void(const QString&)> send,
                              const std::function<QPointF(const QSize& size)>& originForSize);
}  // namespace quickpanel
