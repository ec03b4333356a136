// The standard editing shortcuts for text fields (Ctrl+A, Z, X, C, V), decided
// by virtual key code so they follow the key's position, not the layout.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

// Event filter for QLineEdit, QTextEdit and QPlainTextEdit. A shortcut it does
// not handle (copy or cut with nothing selected, undo with nothing to undo, any
// other key) is left alone, so window and menu shortcuts still get the key.
class TextFieldCopyPaste : public QObject {
    Q_OBJECT
public:
    explicit TextFieldCopyPaste(QObject* parent = nullptr);

    // Installs a filter owned by the field.
    static TextFieldCopyPaste* installOn(QWidget* field);

    // Performs the shortcut of a key-down event on the field; true when handled.
    static bool performKeyEquivalent(QWidget* field, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
