// The tip's picture and text parts: drawn by themselves rather than by labels,
// so the mirroring window can turn them by quarters with the window.
#pragma once

#include "platform/View.h"

#include <QFont>
#include <QImage>

// A named picture fitted into the part, kept in proportion and centred; its
// contents may be turned by quarters inside the part's box.
class TipImageView : public platform::View {
    Q_OBJECT
public:
    using platform::View::View;

    void setImageName(const QString& name);
    QString imageName() const { return m_name; }
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    // Adds a quarter turn (anticlockwise positive) to the contents' turn.
    void turnContents(double degrees);
    double contentsTurn() const { return m_turn; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QString m_name;
    QImage m_image;
    double m_turn = 0;
};

// White plain text, wrapped from the top left of the part; not selectable.
class TipTextView : public platform::View {
    Q_OBJECT
public:
    explicit TipTextView(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextFont(const QFont& font);
    QFont textFont() const { return m_font; }
    // The height the text takes at a width (the part's own width when none).
    double textHeight(double width = -1) const;

protected:
    void drawContent(QPainter& painter) override;

private:
    QString m_text;
    QFont m_font;
};
