// The overlay the mirroring window shows over the mirrored screen while a
// call can be taken on the desktop: a centred note to answer with the call
// window or on the phone, the reject-with-message rows under it, and the
// logo 30 points above the bottom edge.
#pragma once

#include "platform/View.h"

class CallForwardingSendRejectMessage;
class QTextEdit;
class VQImageView;

class PSSCallForwardView : public platform::View {
    Q_OBJECT
public:
    explicit PSSCallForwardView(QWidget* parent = nullptr);

    // Kept for callers that read it; the shown note stays the one made at creation.
    QString contentText() const { return m_contentText; }
    void setContentText(const QString& text) { m_contentText = text; }

    QTextEdit* textView() const { return m_textView; }
    VQImageView* logoView() const { return m_logoView; }
    CallForwardingSendRejectMessage* rejectMessageView() const { return m_rejectMessageView; }

    // The y-up frames of the note and the logo for a view frame.
    static QRectF textFrameFor(const QRectF& frame);
    static QRectF logoFrameFor(const QRectF& frame);
    // The reject-with-message rows: 0.8 of the width, from 8 points above the
    // logo up to 8 points under the note's box, at most their full height.
    static QRectF rejectMessageFrameFor(const QRectF& frame);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QTextEdit* m_textView = nullptr;
    VQImageView* m_logoView = nullptr;
    CallForwardingSendRejectMessage* m_rejectMessageView = nullptr;
    QString m_contentText;
};
