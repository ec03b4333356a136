// An input capture that never captures: the screen manager runs on it while a
// test feeds records itself, and nothing reaches a real desktop.
#pragma once

#include "platform/input/InputCapture.h"

namespace vqtest {

class IdleInputCapture : public platform::InputCapture {
public:
    explicit IdleInputCapture(QPointF cursor = {}) : m_cursor(cursor) {}
    bool start(Handlers) override { return true; }
    void stop() override {}
    bool isRunning() const override { return true; }
    void grabForPhone(QPointF) override {}
    void releaseToDesktop(QPointF) override {}
    bool isGrabbed() const override { return false; }
    bool hideCursor() override { return true; }
    bool showCursor() override { return true; }
    bool isCursorVisible() const override { return true; }
    QPointF cursorLocation() const override { return m_cursor; }

private:
    QPointF m_cursor;
};

} // namespace vqtest
