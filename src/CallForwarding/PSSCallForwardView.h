// The overlay the mirroring window shows over the mirrored screen while a
// call can be taken on the desktop: a centred note to answer with the call
// window or on the phone, and the logo 30 points above the bottom edge.
#pragma once

#include "platform/View.h"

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

    // The y-up frames of the note and the logo for a view frame.
    static QRectF textFrameFor(const QRectF& frame);
    static QRectF logoFrameFor(const QRectF& frame);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QTextEdit* m_textView = nullptr;
    VQImageView* m_logoView = nullptr;
    QString m_contentText;
};
