// Colours and images by state and style; titles fall back to tail
// truncation from x 10 once they no longer fit.
#include "settings/SettingButtons.h"

#include "platform/ImageStore.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Draws the buttons of the settings windows and turns pointer events into their state.
// ZRSettingButton tracks entering, pressing and releasing, and its cell works out the look from
// the resulting state number. On every draw a cell first refreshes its colours and image name from
// that state, then paints the background and last the title on top. The radio button stands apart:
// it holds its own state, paints itself, and answers a click with nothing but a signal.
const QColor kSkinBlue(44, 163, 225);

// Centred at its own size when it fits in width - 4, else cut at its tail in
// (10, y + h/4, width - rightInset, h).
void drawSettingTitle(QPainter& painter, const QRectF& frame, const QString& title, const QColor& color,
                      double rightInset)
{
    if (title.isEmpty())
        return;
    const QFont font = toolkit::systemFont(13);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const double width = metrics.horizontalAdvance(title);
    // The test keeps 4 points spare: in a frame 80 wide a title of 76 is centred, one of 77 is
    // cut. Flooring starts the centred text on whole coordinates.
    if (width <= frame.width() - 4) {
        const QPointF at(std::floor(frame.x() + frame.width() / 2 - width / 2),
                         std::floor(frame.y() + frame.height() / 2 - metrics.height() / 2));
        painter.drawText(QRectF(at, QSizeF(width, metrics.height())), Qt::AlignLeft | Qt::AlignTop, title);
    } else {
        // With a width of 100 and an inset of 10 the box runs from 10 to 100. Its x counts from
        // the painter's origin, not from frame.x(), so it suits a frame that starts at 0.
        const QRectF box(10, std::floor(frame.y() + frame.height() / 4), frame.width() - rightInset, frame.height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(title, Qt::ElideRight, box.width()));
    }
    painter.restore();
}
} // namespace

// ZRSettingButtonCell

void ZRSettingButtonCell::updateView(QWidget* controlView)
{
    const ZRButtonState state = buttonState();
    // Types 1 and 2 show the hand in states 1 and 2; the tab title style keeps the arrow. Without
    // a view only the look is refreshed.
    if (controlView)
        controlView->setCursor(((state == 1 || state == 2) && m_settingButtonType != 0) ? Qt::PointingHandCursor
                                                                                         : Qt::ArrowCursor);
    // Type 0 takes its suffix and colour from setStringState and setTitleColor; state 3 overwrites
    // both here. The early return leaves its border and fill untouched.
    if (m_settingButtonType == 0) {
        if (state == 3) {
            m_stringState = QStringLiteral("press");
            m_titleColor = QColor(247, 247, 247);
        }
        return;
    }
    const bool dropDown = m_settingButtonType == 2;
    // Cleared on each pass, since only state 2 of the bordered style sets it; otherwise the fill
    // would outlast that state.
    m_needBgColor = false;
    switch (state) {
    case 0:
        m_stringState = dropDown ? QStringLiteral("nor") : QString();
        m_titleColor = dropDown ? QColor(22, 75, 102) : QColor(0, 0, 0);
        if (!dropDown)
            m_borderColor = QColor(195, 195, 195);
        break;
    case 1:
    case 2:
        m_stringState = dropDown ? QStringLiteral("over") : QString();
        m_titleColor = dropDown ? QColor(68, 68, 68) : (state == 1 ? kSkinBlue : QColor(255, 255, 255));
        if (!dropDown) {
            m_borderColor = kSkinBlue;
            if (state == 2) {
                m_needBgColor = true;
                // Alpha comes to 204, so a fifth of what lies beneath still shows through and the
                // white title stands on a lighter blue than the border.
                m_bgColor = QColor(44, 163, 225, qRound(0.8 * 255));
            }
        }
        break;
    case 3:
        // The suffix selects an image for the drop-down. The bordered style has no image, so here
        // it changes its title colour only and keeps the border set by an earlier state.
        m_stringState = QStringLiteral("press");
        m_titleColor = QColor(247, 247, 247);
        break;
    case 4:
        m_stringState = dropDown ? QStringLiteral("nor") : QString();
        m_titleColor = QColor(Qt::gray);
        if (!dropDown)
            m_borderColor = QColor(195, 195, 195);
        break;
    default: break;
    }
}

// An empty result means that no image is drawn. Type 1 always ends there, even in state 3 where a
// suffix is set.
QString ZRSettingButtonCell::imageNameWitdhType() const
{
    if (m_stringState.isEmpty())
        return {};
    QString base;
    switch (m_settingButtonType) {
    case 0: base = QStringLiteral("dash_title_btn"); break;
    case 2: base = QStringLiteral("dropdown_bg"); break;
    default: return {};
    }
    return base + u'_' + m_stringState;
}

void ZRSettingButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView)
{
    // Must come first: the border, fill, image name and title colour used below are all set by
    // this call.
    updateView(controlView);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 2 points at the left and top and 1 at the right and bottom: a frame of 100 x 24 at
    // the origin gives 97 x 21 at (2, 2).
    const QRectF inset(frame.x() + 2, frame.y() + 2, frame.width() - 3, frame.height() - 3);
    // A default QColor is invalid, so a cell whose border colour was never set gets no outline.
    if (m_borderColor.isValid()) {
        painter.setPen(QPen(m_borderColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inset, 2, 2);
    }
    if (m_needBgColor) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_bgColor);
        painter.drawRoundedRect(inset, 2, 2);
    }
    painter.restore();

    m_imgName = imageNameWitdhType();
    if (!m_imgName.isEmpty()) {
        platform::ImageStore& store = platform::ImageStore::sharedInstance();
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (m_settingButtonType == 0) {
            store.paint(painter, m_imgName + QStringLiteral("_02"), frame);
        } else {
            // The end pieces keep their natural width and the middle takes the rest, so the ends
            // are not stretched sideways. With ends of 5 and 20 in a frame of 100 the middle is 75
            // wide. The frame must be wider than both ends together.
            const double startWidth = store.naturalSize(m_imgName + QStringLiteral("_01")).width();
            const double endWidth = store.naturalSize(m_imgName + QStringLiteral("_03")).width();
            store.paint(painter, m_imgName + QStringLiteral("_01"),
                        QRectF(frame.x(), frame.y(), startWidth, frame.height()));
            store.paint(painter, m_imgName + QStringLiteral("_02"),
                        QRectF(frame.x() + startWidth, frame.y(), frame.width() - startWidth - endWidth,
                               frame.height()));
            store.paint(painter, m_imgName + QStringLiteral("_03"),
                        QRectF(frame.right() - endWidth, frame.y(), endWidth, frame.height()));
        }
    }

    // A drop-down title starts at x 10 even when it would fit centred. In a frame 100 wide its box
    // is 70 wide and ends at 80, which leaves the last 20 points free of text.
    if (m_settingButtonType == 2 && !title().isEmpty()) {
        const QFont font = toolkit::systemFont(13);
        const QRectF box(10, std::floor(frame.y() + frame.height() / 4), frame.width() - 30, frame.height());
        painter.save();
        painter.setFont(font);
        painter.setPen(m_titleColor);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop,
                         QFontMetricsF(font).elidedText(title(), Qt::ElideRight, box.width()));
        painter.restore();
    } else {
        drawSettingTitle(painter, frame, title(), m_titleColor, 10);
    }
    // The tip carries the full title, which may be cut in the drawing.
    if (controlView)
        controlView->setToolTip(title());
}

// SettingDashTitleButtonCell

void SettingDashTitleButtonCell::updateState()
{
    // Clearing the image name in states 0 and 1 is what removes the background of a former state.
    // Any other number keeps the look of the last known one.
    switch (buttonState()) {
    case 0: m_imgBG.clear(); m_textColor = QColor(113, 113, 113); break;
    case 1: m_imgBG.clear(); m_textColor = kSkinBlue; break;
    case 2: m_imgBG = QStringLiteral("dash_title_btn_press"); m_textColor = QColor(22, 107, 151); break;
    case 3: m_imgBG = QStringLiteral("dash_title_btn_selected"); m_textColor = kSkinBlue; break;
    default: break;
    }
}

void SettingDashTitleButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView)
{
    updateState();
    if (!m_imgBG.isEmpty()) {
        const QSizeF size = platform::ImageStore::sharedInstance().naturalSize(m_imgBG);
        // The image keeps its natural size, centred across and resting on the bottom edge: 60 x 4
        // in a frame of 100 x 30 lands at (20, 26).
        const QRectF at(frame.x() + std::floor((frame.width() - size.width()) / 2),
                        frame.y() + frame.height() - size.height(), size.width(), size.height());
        platform::ImageStore::sharedInstance().paint(painter, m_imgBG, at);
    }
    drawSettingTitle(painter, frame, title(), m_textColor, 10);
    if (controlView)
        controlView->setToolTip(title());
}

// ZRSettingButton

ZRSettingButton::ZRSettingButton(QWidget* parent, std::unique_ptr<ZRButtonCell> cell)
    : SkinnedButtonBase(cell ? std::move(cell) : std::make_unique<SettingDashTitleButtonCell>(), parent)
{
    // Makes Qt repaint the button whenever the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

void ZRSettingButton::enterEvent(QEnterEvent*)
{
    if (isEnabled() && !cellSelected())
        setEntered(true);
}

void ZRSettingButton::leaveEvent(QEvent*)
{
    // Runs before the checks, so a disabled or selected button loses its pressed flag as well.
    clearIsDownQuietly();
    if (isEnabled() && !cellSelected())
        setEntered(false);
}

void ZRSettingButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        SkinnedButtonBase::mousePressEvent(event);
        return;
    }
    // The selected tab keeps state 3: only the flag changes.
    if (cellSelected())
        return;
    // The pointer is on the button even when no enter told of it (a window
    // above it closed, then a move the window system took for none).
    if (pointInside(event->position()))
        setEntered(true);
    setIsDown(true);
}

// While the button is held, dragging out clears the entered flag and dragging back sets it again.
// mouseReleaseEvent reads that flag to decide about the click.
void ZRSettingButton::mouseMoveEvent(QMouseEvent* event)
{
    if (isDown() && isEnabled() && !cellSelected())
        setEntered(pointInside(event->position()));
}

void ZRSettingButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        SkinnedButtonBase::mouseReleaseEvent(event);
        return;
    }
    // Taken before the state changes, because a receiver of the signal should see the button
    // already released.
    const bool inside = pointInside(event->position());
    if (cellSelected())
        clearIsDownQuietly();
    else
        setIsDown(false);
    // Both the release point and the entered flag must agree. The selected state does not block
    // the signal, so receivers have to accept a click on the tab that is already chosen.
    if (inside && entered())
        emit clicked(this);
}

// STRadioButton

STRadioButton::STRadioButton(const QString& title, int tag, QWidget* parent)
    : QWidget(parent), m_radioTitle(title), m_tag(tag)
{
}

void STRadioButton::setRadioTitle(const QString& title)
{
    m_radioTitle = title;
    update();
}

// repaint() draws before returning, while setRadioTitle only queues a redraw. Any value but 0
// shows the "on" image. Other radios are not touched, so the owner has to switch off the previous
// one.
void STRadioButton::setSettingRadioState(int state)
{
    m_state = state;
    repaint();
}

QString STRadioButton::getImageName() const
{
    return m_state != 0 ? QStringLiteral("setting_radio_on.png") : QStringLiteral("setting_radio_off.png");
}

void STRadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    platform::ImageStore::sharedInstance().paint(painter, getImageName(), QRectF(0, 0, 16, 16));
    const QFont font = toolkit::systemFont(12);
    const QFontMetricsF metrics(font);
    // Raised 3 points against the centre line, never above the control.
    const double y = std::floor(height() / 2.0 - metrics.height() / 2 - 3);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    // At height 20 with text 16 high, y works out to -1 and is held at 0; at height 30 it is 4.
    // The extra point of width makes room for rounding at the last letter.
    painter.drawText(QRectF(25, std::max(0.0, y), metrics.horizontalAdvance(m_radioTitle) + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, m_radioTitle);
    setToolTip(m_radioTitle);
}

// The state stays as it was; whoever receives the signal calls setSettingRadioState.
void STRadioButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked(this);
}
