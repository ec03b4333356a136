// Editing shortcuts on text fields by virtual key code: A select all, Z undo,
// X cut, C copy, V paste, each only when it can act.
#include "common/TextFieldCopyPaste.h"

#include "platform/KeyMap.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

enum class Action { None, SelectAll, Undo, Cut, Copy, Paste };

enum : quint16 { kKeyA = 0, kKeyZ = 6, kKeyX = 7, kKeyC = 8, kKeyV = 9 };

// One face over the three editors so the rules below are written once.
struct Editor {
    QLineEdit* line = nullptr;
    QTextEdit* text = nullptr;
    QPlainTextEdit* plain = nullptr;

    explicit Editor(QObject* o)
        : line(qobject_cast<QLineEdit*>(o)), text(qobject_cast<QTextEdit*>(o)), plain(qobject_cast<QPlainTextEdit*>(o))
    {
    }
    bool valid() const { return line || text || plain; }
    bool canUndo() const
    {
        if (line)
            return line->isUndoAvailable();
        return (text ? text->document() : plain->document())->isUndoAvailable();
    }
    bool hasSelection() const
    {
        if (line)
            return line->hasSelectedText();
        return (text ? text->textCursor() : plain->textCursor()).hasSelection();
    }
    template <typename F> void apply(F f) const
    {
        if (line)
            f(line);
        else if (text)
            f(text);
        else
            f(plain);
    }
};

Action actionFor(const Editor& editor, const QKeyEvent& event)
{
    if (!editor.valid() || !(event.modifiers() & Qt::ControlModifier))
        return Action::None;
    const std::optional<quint16> key = platform::macKeyCodeForEvent(event);
    if (!key)
        return Action::None;
    switch (*key) {
    case kKeyA: return Action::SelectAll;
    case kKeyZ: return editor.canUndo() ? Action::Undo : Action::None;
    case kKeyX: return editor.hasSelection() ? Action::Cut : Action::None;
    case kKeyC: return editor.hasSelection() ? Action::Copy : Action::None;
    case kKeyV: return Action::Paste;
    default: return Action::None;
    }
}

void perform(const Editor& editor, Action action)
{
    switch (action) {
    case Action::SelectAll: editor.apply([](auto* e) { e->selectAll(); }); break;
    case Action::Undo: editor.apply([](auto* e) { e->undo(); }); break;
    case Action::Cut: editor.apply([](auto* e) { e->cut(); }); break;
    case Action::Copy: editor.apply([](auto* e) { e->copy(); }); break;
    case Action::Paste: editor.apply([](auto* e) { e->paste(); }); break;
    case Action::None: break;
    }
}

} // namespace

TextFieldCopyPaste::TextFieldCopyPaste(QObject* parent) : QObject(parent) {}

TextFieldCopyPaste* TextFieldCopyPaste::installOn(QWidget* field)
{
    auto* filter = new TextFieldCopyPaste(field);
    field->installEventFilter(filter);
    return filter;
}

bool TextFieldCopyPaste::performKeyEquivalent(QWidget* field, const QKeyEvent& event)
{
    const Editor editor(field);
    const Action action = actionFor(editor, event);
    perform(editor, action);
    return action != Action::None;
}

bool TextFieldCopyPaste::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The editors claim these keys for themselves before shortcuts are
        // tried; a key we will not handle must stay free for the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        const Editor editor(watched);
        if (!editor.valid() || !(key->modifiers() & Qt::ControlModifier))
            return false;
        const std::optional<quint16> code = platform::macKeyCodeForEvent(*key);
        if (!code || (*code != kKeyA && *code != kKeyZ && *code != kKeyX && *code != kKeyC && *code != kKeyV))
            return false;
        key->setAccepted(actionFor(editor, *key) != Action::None);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (performKeyEquivalent(qobject_cast<QWidget*>(watched), *key)) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
