/*
 * Checks which editing shortcuts TextFieldCopyPaste takes for a text widget and which it leaves to
 * the rest of the window. One test calls performKeyEquivalent directly with prepared fields; the
 * others send key clicks to widgets prepared by installOn and look at text, selection and
 * clipboard. The fixture's window carries a competing Ctrl+C action whose counter shows when a key
 * was passed on. The tests share the application clipboard, so SetUp puts known text there first.
 */
#include "common/TextFieldCopyPaste.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The window is a direct member and the parent of the layout, the field and the action, so its
// destructor frees them; the raw pointers own nothing.
class TextFieldCopyPasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        TextFieldCopyPaste::installOn(field);
        // Stands for the menus that get every shortcut the field leaves alone.
        menuCopy = new QAction(&window);
        menuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        window.addAction(menuCopy);
        QObject::connect(menuCopy, &QAction::triggered, [this] { ++menuCopies; });
        window.show();
        window.activateWindow();
        field->setFocus();
        // Window shortcuts fire only in the active window, so without this wait the menu action
        // could miss its key.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::clipboard()->setText("clip");
    }

    QWidget window;
    QLineEdit* field = nullptr;
    QAction* menuCopy = nullptr;
    int menuCopies = 0;
};

TEST_F(TextFieldCopyPasteTest, WhichShortcutsAreHandled)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool selection;
        bool undoable;
        bool handled;
    };
    // Copy and cut need a selection and undo needs something to undo, while select all and paste
    // need neither. The last three rows show that another letter, a missing Ctrl or Alt in its
    // place is refused even when there is a selection.
    const Case cases[] = {
        {Qt::Key_A, Qt::ControlModifier, false, false, true},
        {Qt::Key_V, Qt::ControlModifier, false, false, true},
        {Qt::Key_C, Qt::ControlModifier, true, false, true},
        {Qt::Key_C, Qt::ControlModifier, false, false, false},
        {Qt::Key_X, Qt::ControlModifier, true, false, true},
        {Qt::Key_X, Qt::ControlModifier, false, false, false},
        {Qt::Key_Z, Qt::ControlModifier, false, true, true},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false, true, true},
        {Qt::Key_Z, Qt::ControlModifier, false, false, false},
        {Qt::Key_B, Qt::ControlModifier, true, true, false},
        {Qt::Key_A, Qt::NoModifier, false, false, false},
        {Qt::Key_C, Qt::AltModifier, true, false, false},
    };
    for (const Case& c : cases) {
        QLineEdit edit;
        // insert() records an undo step, whereas setText() clears the undo history. Both leave the
        // same text, so only the undo state differs.
        if (c.undoable)
            edit.insert("typed");
        else
            edit.setText("typed");
        if (c.selection)
            edit.setSelection(0, 2);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(TextFieldCopyPaste::performKeyEquivalent(&edit, event), c.handled)
            << "key " << std::hex << c.key << " modifiers " << c.modifiers.toInt();
    }
}

TEST_F(TextFieldCopyPasteTest, CopyWithoutSelectionGoesToTheMenus)
{
    field->setText("hello");
    field->deselect();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(menuCopies, 1);
    // Passing the key on must also leave the clipboard as SetUp filled it.
    EXPECT_EQ(QApplication::clipboard()->text(), "clip");

    // Three characters from index 1 of "hello" are "ell". The field now takes the key itself, so
    // the menu counter stays at 1.
    field->setSelection(1, 3);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(menuCopies, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "ell");
}

TEST_F(TextFieldCopyPasteTest, EditingThroughKeys)
{
    field->setText("hello");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "hello");

    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");

    // Each paste is its own undo step, so the single undo below takes back one "hello" and not
    // both.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "hellohello");

    // Shift does not matter: Ctrl+Shift+Z is undo here, not redo.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "hello");
}

TEST_F(TextFieldCopyPasteTest, PlainTextEditor)
{
    // The editor keeps several paragraphs, and the copied text must hold a plain newline between
    // them, not the paragraph separator that Qt uses inside a text selection.
    QPlainTextEdit editor;
    TextFieldCopyPaste::installOn(&editor);
    editor.setPlainText("two\nlines");
    QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "two\nlines");
}

} // namespace
