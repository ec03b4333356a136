// The phone-in-use overlay: its text is taken from the state at every redraw.
#include "PSSWindow/SourceWorkingView.h"

#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/ViewGeometry.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

namespace {

// Paints a white panel with a logo and one localized message, and passes mouse presses to an
// owner. The setters only store the state and the turn and ask for a repaint; drawContent then
// looks up the message key, refreshes the label and lays everything out. The label therefore lags
// behind the state until the next paint.
constexpr const char* kLogoName = "first_launch_logo";

} // namespace

SourceWorkingView::SourceWorkingView(QWidget* parent) : platform::View(parent) {}

QString SourceWorkingView::textKeyForState(int state)
{
    // Indexed directly by state, so the order is fixed; states 0 and 2 share one text on purpose
    // of the lookup.
    static const char* const keys[] = {
        "NAS_CLICK_TO_USE",
        "NAS_INCOMING_CALL_ON_PSS",
        "NAS_CLICK_TO_USE",
        "NAS_BODY_YOU_HAVE_AN_INCOMING_CALL_CALLS_CANNOT_BE_ANSWERED_VIA_VELOQUIN_MSG",
        "NAS_TXT_PHONE_CURRENTLY_IN_CALL",
        "NAS_CURRENTLY_IN_CALL",
        "NAS_NOTSUPPORT_CF_CANNOT_MAKE_CALL",
        "NAS_CURRENTLY_IN_USE",
        "NAS_RUNTIME_PERMISSION_DESCRIPTION",
    };
    if (state < 0 || state >= int(std::size(keys)))
        return {};
    return QString::fromLatin1(keys[state]);
}

void SourceWorkingView::setSourceWorkingState(int state)
{
    m_state = state;
    update();
}

void SourceWorkingView::setRotateDegree(int degree)
{
    m_degree = degree;
    update();
}

QRectF SourceWorkingView::textRect(const QRectF& b, double textHeight)
{
    // The side margins are equal: 64 + 252 + 64 = 380.
    const double width = b.width() * 252 / 380;
    return QRectF(b.x() + b.width() * 64 / 380, b.y() + (b.height() - textHeight) / 2, width, textHeight);
}

QRectF SourceWorkingView::logoRect(const QRectF& b)
{
    const double w = b.width() / 2.2;
    // The offset divides by 2.1, not 2, so the logo sits slightly right of centre: for a width of
    // 220 it is 100 wide and starts near 62.4 instead of 60. The origin of b is ignored, so
    // callers need bounds that start at (0, 0).
    return QRectF(b.width() / 2 - w / 2.1, b.height() / 21.5, w, b.height() / 11);
}

void SourceWorkingView::drawContent(QPainter& painter)
{
    const QRectF b = bounds();
    painter.fillRect(b, Qt::white);
    const QString key = textKeyForState(m_state);
    // A state without a key leaves m_label alone, so the earlier text, or one given to setLabel,
    // is drawn again.
    if (!key.isEmpty())
        m_label = localizedString(key);

    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    QTextOption option(Qt::AlignHCenter | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);

    // Turned, the panel is drawn upright in a box of exchanged sides, then
    // turned by -90 degrees about the centre.
    const bool turned = m_degree == 1;
    QRectF area = b;
    painter.save();
    if (turned) {
        painter.translate(b.center());
        painter.rotate(90); // -90 on the y-up screen
        // For 380 x 600 bounds this is a 600 x 380 box around the centre. Shifting the painter to
        // its corner lets area start at (0, 0), which logoRect relies on.
        area = QRectF(-b.height() / 2, -b.width() / 2, b.height(), b.width());
        painter.translate(area.topLeft());
        area.moveTo(0, 0);
    }
    const double width = area.width() * 252 / 380;
    // The huge height leaves wrapping limited by width alone. That width must match the one in
    // textRect, or the measured height would belong to other line breaks.
    const QRectF measured =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, m_label);
    painter.drawText(textRect(area, measured.height()), m_label, option);
    platform::ImageStore::sharedInstance().paint(painter, QString::fromLatin1(kLogoName),
                                                 platform::geometry::localToQt(logoRect(area), area.height()));
    painter.restore();
}

void SourceWorkingView::mousePressEvent(QMouseEvent* event)
{
    if (m_owner)
        m_owner->HandleMouseDownEvent();
    // Accepted even without an owner, so the press does not travel on to the parent widget.
    event->accept();
}
