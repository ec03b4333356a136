// The browser's outlined text field: a rounded outline and a white inside,
// orange while edited, grey when disabled; texts in the field groups of
// RQLumoFont. States outside those are drawn by Qt.
#pragma once

#include <QColor>
#include <QLineEdit>

#include <optional>

class RQTextField : public QLineEdit {
    Q_OBJECT
public:
    struct Look {
        QColor outline;
        std::optional<QColor> inside; // none: the editor covers it
    };
    struct State {
        bool editable = true;
        bool enabled = true;
        bool selectable = true;
        bool editing = false;
        bool drawsBackground = false;
    };

    explicit RQTextField(QWidget* parent = nullptr);

    // The outline and inside of a state; none where Qt draws the field.
    static std::optional<Look> lookForState(const State& state);
    // Being edited: the field has the keyboard focus of its active window.
    bool isFocused() const;

    void setDrawsBackground(bool draws) { m_drawsBackground = draws; update(); }
    void setSelectable(bool selectable) { m_selectable = selectable; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State state() const;

    bool m_drawsBackground = false;
    bool m_selectable = true;
};
