// The two-row radio choice of the preferences window, its rows drawn with
// hover and disabled images.
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <array>
#include <cstdint>

class ZRRadioButtonCell {
public:
    // 0 normal, 1 hover, 2 disabled.
    std::int32_t radioButtonState() const { return m_state; }
    void setRadioButtonState(std::int32_t state);
    // {"off": image name, "on": image name}; empty for other states.
    static QVariantMap radioImageSetWithState(std::int32_t state);

    // Shown while the row is not selected, and while it is.
    QString imageName() const { return m_image; }
    QString alternateImageName() const { return m_alternateImage; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

private:
    std::int32_t m_state = 0;
    QString m_image = QStringLiteral("radio_off");
    QString m_alternateImage = QStringLiteral("radio_on");
    QString m_title;
};

class ZRMatrix : public QWidget {
    Q_OBJECT
public:
    explicit ZRMatrix(QWidget* parent = nullptr);

    ZRRadioButtonCell& cellAtRow(int row) { return m_cells[std::size_t(row)]; }
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row);
    // Kept for owners.
    int radioButtonState() const { return m_radioButtonState; }
    void setRadioButtonState(int state) { m_radioButtonState = state; }
    // Row frames, row 0 on top.
    QRect rowRect(int row) const;

signals:
    // The control's action: a row was chosen by a press.
    void clicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int rowAt(const QPoint& point) const;
    void pointerOverRow(int row);
    bool tracksHover() const;

    std::array<ZRRadioButtonCell, 2> m_cells;
    int m_selectedRow = 0;
    int m_hoverRow = -1;
    int m_radioButtonState = 0;
};
