// The quick input window's layout, key handling and sending.
#include "ui/quickpanel/QuickInputWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/ViewGeometry.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QTextEdit>

namespace {
constexpr int kCloseButtonType = 3;
}  // namespace

QuickInputWindowController::QuickInputWindowController(std::function<void(const QString&)> send, QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("QuickInputWindowController"));
    window->resize(kWidth, kHeight);
    window->setStyleSheet(QStringLiteral("QWidget#QuickInputWindowController { background: #fafafa; border: 1px solid #dcdcdc; }"));
    m_window = window;

    m_titleText = new ZRTextField(localizedString(QStringLiteral("NAS_QUICK_TEXT_INPUT")), window);
    m_titleText->setFont(toolkit::systemFont(13));
    m_titleText->setGeometry(12, 8, kWidth - 50, 20);
    m_closeButton = new ZRButton(window, std::make_unique<ZRDashBoardButtonCell>());
    m_closeButton->cellAs<ZRDashBoardButtonCell>()->setDashBoardType(kCloseButtonType);
    m_closeButton->setGeometry(kWidth - 28, 10, 16, 16);

    m_input = new QTextEdit(window);
    m_input->setAcceptRichText(false);
    m_input->setGeometry(12, 34, kWidth - 24, 84);
    // The text sits 2 points in across and 5 points down.
    m_input->setStyleSheet(QStringLiteral("QTextEdit { padding: 5px 2px 0px 2px; }"));
    m_input->installEventFilter(this);

    const QString guide = localizedString(QStringLiteral("NAS_PRESS_SHIFT_AND_ENTER"));
    m_guideText = new ZRTextField(guide, window);
    m_guideText->setFont(toolkit::systemFont(10));
    m_guideText->setToolTip(guide);
    m_guideText->setGeometry(12, kHeight - 40, kWidth - 120, 28);
    m_guideText->setWordWrap(true);
    auto* faint = new QGraphicsOpacityEffect(m_guideText);
    faint->setOpacity(0.4);
    m_guideText->setGraphicsEffect(faint);

    auto enterCell = std::make_unique<ZRRoundRectButtonCell>();
    enterCell->setRoundRectType(0);
    m_enterButton = new ZRButton(window, std::move(enterCell));
    m_enterButton->setTitle(localizedString(QStringLiteral("NAS_ENTER")));
    m_enterButton->setGeometry(kWidth - 100, kHeight - 40, 88, 28);
    m_enterButton->setEnabled(false);

    connect(m_input, &QTextEdit::textChanged, this, [this] { updateEnterButton(); });
    connect(m_enterButton, &ZRButton::clicked, this, [this] { sendAction(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { close(); });
    m_input->setFocus();
}

// The window may own this controller and have deleted the input view first;
// Qt drops the event filter with the controller.
QuickInputWindowController::~QuickInputWindowController() = default;

void QuickInputWindowController::updateEnterButton() { m_enterButton->setEnabled(!m_input->toPlainText().isEmpty()); }

void QuickInputWindowController::sendAction()
{
    if (m_send)
        m_send(m_input->toPlainText());
    m_input->clear();
    m_enterButton->setEnabled(false);
}

void QuickInputWindowController::close()
{
    m_isOpen = false;
    m_window->close();
}

bool QuickInputWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (isReturn && (key->modifiers() & Qt::ShiftModifier)) {
                sendAction();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            updateEnterButton();
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace quickpanel {

QWidget* makeQuickInputWindow(std::function<void(const QString&)> send,
                              const std::function<QPointF(const QSize& size)>& originForSize)
{
    auto* controller = new QuickInputWindowController(std::move(send));
    QWidget* window = controller->window();
    controller->setParent(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    controller->setIsOpen(true);
    if (originForSize) {
        const QPointF origin = originForSize(window->size());
        const QRectF qt = platform::geometry::globalToQt(QRectF(origin, QSizeF(window->size())));
        window->move(qt.topLeft().toPoint());
    }
    return window;
}

}  // namespace quickpanel
