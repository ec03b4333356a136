// The plain rows of the duplicate-file popup: a release on one announces its
// choice by a named notification.
#pragma once

#include <QWidget>

#include <cstdint>

class SelectionOptionView : public QWidget {
    Q_OBJECT
public:
    explicit SelectionOptionView(QWidget* parent = nullptr);
    // 0 overwrite, 1 do not copy, 2 change the name, 3 apply to all.
    std::int32_t viewType() const { return m_viewType; }
    void setViewType(std::int32_t type) { m_viewType = type; }
    // The notification a release posts; empty for an unknown type.
    static QString notificationNameForType(std::int32_t type);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::int32_t m_viewType = 0;
};

class SelectCheckBoxView : public QWidget {
    Q_OBJECT
public:
    explicit SelectCheckBoxView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
