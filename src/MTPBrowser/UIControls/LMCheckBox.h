// The browser dialogs' image check box: a 14-point box image by state
// (normal, pointer over, disabled; on or off) and its title beside it.
#pragma once

#include <QAbstractButton>

class LMCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit LMCheckBox(QWidget* parent = nullptr);

    double textOffset() const { return m_textOffset; }
    void setTextOffset(double offset) { m_textOffset = offset; update(); }
    double textSpace() const { return m_textSpace; }
    void setTextSpace(double space) { m_textSpace = space; updateGeometry(); update(); }
    bool isEntered() const { return m_entered; }
    void setIsEntered(bool entered);

    // The box image for the current state.
    QString boxImageName() const;
    static QString boxImageName(bool enabled, bool on, bool entered);
    static QColor titleColor(bool enabled);
    QRectF imageRect() const { return QRectF(0, 0, 14, 14); }
    // The title's place before the offset: right of the box, textSpace further.
    QRectF titleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    double m_textOffset = 2.0;
    double m_textSpace = 0;
    bool m_entered = false;
};
