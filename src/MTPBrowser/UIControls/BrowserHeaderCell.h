// One column header of the browser list: a flat blue face, or a darker one
// with a grey triangle while its column is the primary sort column.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

class BrowserHeaderCell {
public:
    struct Look {
        QColor border;
        QColor leftHighlight;
        QColor face;
    };

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool isAscending() const { return m_isAscending; }
    void setIsAscending(bool ascending) { m_isAscending = ascending; }
    int indent() const { return m_indent; }
    void setIndent(int indent) { m_indent = indent; }
    qint64 columnPriority() const { return m_columnPriority; }
    void setImage(const QImage& image) { m_image = image; }

    // The header's request for its sort indicator: only recorded, never drawn.
    void drawSortIndicator(bool ascending, qint64 priority);
    // Draws the look into the frame and forgets the announced priority.
    void drawWithFrame(QPainter& painter, const QRectF& frame);

    static Look lookForSorted(bool sorted);
    static QRectF sortIndicatorRect(const QRectF& frame);
    static QRectF titleRect(const QRectF& frame, int indent, bool sorted);

private:
    QString m_title;
    bool m_isAscending = false;
    int m_indent = 0;
    qint64 m_columnPriority = 1;
    QImage m_image;
};
