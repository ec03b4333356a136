// Self-sizing controls of the notification views: a list of equal rows whose
// natural height shows at most ten of them, and a wrapping text field whose
// natural height is a whole number of lines.
#pragma once

#include <QLabel>
#include <QScrollArea>

#include <functional>

class QVBoxLayout;

class VQFlexibleTableView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxVisibleRows = 10;

    explicit VQFlexibleTableView(double rowHeight, QWidget* parent = nullptr);

    // Makes the widget of a row; the list owns it.
    void setRowFactory(std::function<QWidget*(int row)> factory) { m_factory = std::move(factory); }
    void reloadData(int rowCount);
    int numberOfRows() const { return m_rowCount; }
    double rowHeight() const { return m_rowHeight; }
    QWidget* rowView(int row) const;
    // The row a widget inside the list belongs to; -1 for none.
    int rowForView(const QWidget* view) const;
    // Frame width by (rows, or ten when there are more) times the row height.
    QSizeF naturalContentSize() const;

private:
    double m_rowHeight;
    int m_rowCount = 0;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    std::function<QWidget*(int)> m_factory;
};

class VQFlexibleTextField : public QLabel {
    Q_OBJECT
public:
    static constexpr int kLongTextLength = 299;
    static constexpr int kLongTextHeight = 98;

    // Empty, with a 16-point line.
    explicit VQFlexibleTextField(QWidget* parent = nullptr);
    // With a frame: the line height is the frame's height.
    VQFlexibleTextField(const QRect& frame, QWidget* parent);

    int fixedLineHeight() const { return m_lineHeight; }
    QSize naturalContentSize() const;

    // The rule of a wrapping field: the laid-out height, rounded up to whole
    // lines, or the fixed long-text height.
    static int roundedHeight(int laidOutHeight, int lineHeight, qsizetype textLength);

private:
    int m_lineHeight = 16;
};
