#include "CallForwarding/PSSCallForwardView.h"

#include "CallForwarding/CallForwardingSendRejectMessage.h"

#include "phone_features/VQImageView.h"
#include "platform/ImageStore.h"

#include <QResizeEvent>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {
const QString kNote = QStringLiteral("You have an incoming call.\n Answer the call\n using the popup or phone.");
}

PSSCallForwardView::PSSCallForwardView(QWidget* parent) : platform::View(parent), m_contentText(kNote)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_textView = new QTextEdit(this);
    m_textView->setReadOnly(true);
    m_textView->setFrameStyle(0);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = m_textView->font();
    font.setPointSizeF(15);
    m_textView->setFont(font);
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Base, QColor::fromRgbF(0.9686f, 0.9686f, 0.9686f, 1.0f));
    m_textView->setPalette(palette);
    // The note's box is an eighth of the view high: no room for margins.
    m_textView->document()->setDocumentMargin(0);
    m_textView->setPlainText(kNote);
    m_textView->selectAll();
    m_textView->setAlignment(Qt::AlignCenter);
    m_textView->moveCursor(QTextCursor::Start);

    m_logoView = new VQImageView(this);
    m_logoView->setImage(platform::ImageStore::sharedInstance().image(QStringLiteral("pss_veloquin_logo")));
    m_rejectMessageView = new CallForwardingSendRejectMessage(this);
    connect(this, &platform::View::frameChanged, this, &PSSCallForwardView::layOut);
    layOut();
}

QRectF PSSCallForwardView::textFrameFor(const QRectF& frame)
{
    const double w = frame.width();
    const double h = frame.height();
    return {std::floor(frame.x() + w / 2 - 0.335 * w), std::floor(frame.y() + h / 2 - 0.06 * h), 0.67 * w, 0.12 * h};
}

QRectF PSSCallForwardView::logoFrameFor(const QRectF& frame)
{
    const double w = frame.width();
    return {std::floor(frame.x() + w / 2 - 0.155 * w), 30, 0.31 * w, 0.062 * frame.height()};
}

QRectF PSSCallForwardView::rejectMessageFrameFor(const QRectF& frame)
{
    // Measured from the note's own box, not from one grown for its font, so
    // that the rows keep their place whatever the note's lines take.
    const double w = frame.width();
    const QRectF logo = logoFrameFor(frame);
    const double bottom = logo.y() + logo.height() + 8;
    const double top = textFrameFor(frame).y() - 8;
    return {std::floor(frame.x() + w / 2 - 0.4 * w), bottom, 0.8 * w,
            std::clamp(top - bottom, 0.0, CallForwardingSendRejectMessage::kMaxHeight)};
}

void PSSCallForwardView::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    layOut();
}

void PSSCallForwardView::layOut()
{
    // The note and the logo are placed in the view's own bounds: the frame's
    // origin belongs to the parent and would push them out of sight.
    const QRectF box(0, 0, bounds().width(), bounds().height());
    // The note's box grows about its centre when the note needs more lines
    // than an eighth of the view holds.
    QRectF text = textFrameFor(box);
    m_textView->document()->setTextWidth(text.width());
    const double extra = std::ceil(m_textView->document()->size().height()) - text.height();
    if (extra > 0)
        text = QRectF(text.x(), text.y() - extra / 2, text.width(), text.height() + extra);
    platform::View::setFrameOf(m_textView, text);
    platform::View::setFrameOf(m_logoView, logoFrameFor(box));
    if (m_rejectMessageView)
        platform::View::setFrameOf(m_rejectMessageView, rejectMessageFrameFor(box));
}
