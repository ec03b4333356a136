// A second X client for the capture tests: a full-screen window holding the
// input focus that counts the pointer and key events it gets, and xdotool.
#pragma once

#include <QString>

#include <string>

struct _XDisplay;

class XProbe {
public:
    XProbe();
    ~XProbe();

    bool isOpen() const { return m_display != nullptr; }
    // Takes whatever events arrived since the last call.
    void drain();
    int motions() const { return m_motions; }
    int buttons() const { return m_buttons; }
    int keys() const { return m_keys; }
    // The last key pressed, as a keysym name.
    QString lastKey() const { return m_lastKey; }
    void reset() { m_motions = m_buttons = m_keys = 0; m_lastKey.clear(); }
    // Whether another client could take the pointer now (it lets go at once).
    bool canGrabPointer();

private:
    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;  // an X window id
    int m_motions = 0;
    int m_buttons = 0;
    int m_keys = 0;
    QString m_lastKey;
};

// Runs xdotool with the arguments; true when it exited with 0.
bool xdotool(const std::string& arguments);
// The pointer location xdotool reports.
std::string xdotoolMouseLocation();
