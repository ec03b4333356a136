// A table that acts on a press instead of selecting (its delegate is asked
// about the row under the pointer), with its text-and-icon cell.
#pragma once

#include <QImage>
#include <QTableView>

#include <functional>

class CustomTableView;

class CustomTableViewDelegate {
public:
    virtual ~CustomTableViewDelegate() = default;
    // Asked on a press over a row; the answer is not used, the delegate acts here.
    virtual bool tableViewShouldSelectRow(CustomTableView* tableView, int row) = 0;
};

class CustomCell {
public:
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    bool isEven() const { return m_isEven; }
    void setIsEven(bool even) { m_isEven = even; }
    bool isRollOver() const { return m_isRollOver; }
    void setIsRollOver(bool rollOver) { m_isRollOver = rollOver; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    static QRectF imageRectForBounds(const QRectF& frame);
    QRectF titleRectForBounds(const QRectF& frame, double boundsWidth) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, double boundsWidth) const;

private:
    QImage m_image;
    bool m_isEven = false;
    bool m_isRollOver = false;
    QString m_title;
};

class CustomTableView : public QTableView {
    Q_OBJECT
public:
    explicit CustomTableView(QWidget* parent = nullptr);

    void setCustomDelegate(CustomTableViewDelegate* delegate) { m_delegate = delegate; }
    // Fills in the cell of a row before it is drawn (after title and image from the model).
    void setCellConfigurator(std::function<void(CustomCell&, const QModelIndex&)> configurator);

    qint64 mouseOverRow() const { return m_mouseOverRow; }
    void setMouseOverRow(qint64 row) { m_mouseOverRow = row; }
    bool mouseOverView() const { return m_mouseOverView; }
    void setMouseOverView(bool over) { m_mouseOverView = over; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class CustomCellDelegate;
    CustomTableViewDelegate* m_delegate = nullptr;
    std::function<void(CustomCell&, const QModelIndex&)> m_configurator;
    bool m_mouseOverView = false;
    qint64 m_mouseOverRow = -1;
    qint64 m_lastRow = -1;
    qint64 m_lastColumn = -1;
};
