// The settings window's keyboard and mouse pane: the sharing area's hot-key
// list, with the settings' add-or-edit dialog as its child.
#include "app/AppKeyboardMousePane.h"

#include "ui/toolkit/ZRButton.h"

AppKeyboardMousePane::AppKeyboardMousePane(QWidget* settingsWindow)
    : m_pane(new KeyboardMouseWindowController(settingsWindow))
{
    m_pane->setHotKeyDialogOpener(this);
}

AppKeyboardMousePane::~AppKeyboardMousePane()
{
    // The dialog calls back into this object; it goes first.
    delete m_dialog;
    if (m_pane)
        m_pane->setHotKeyDialogOpener(nullptr);
    delete m_pane;
}

SkinnedButtonBase* AppKeyboardMousePane::closebutton() { return m_pane ? m_pane->closebutton() : nullptr; }

void AppKeyboardMousePane::openHotKeyDialog(KeyboardMouseWindowController* pane, const QStringList& freeHotKeys,
                                            const QStringList& freeFunctions, bool isEdit)
{
    // One dialog at a time; a new opening replaces a dialog left behind.
    delete m_dialog;
    m_dialog = new AddShortcutWindowController(pane);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setParentWindowController(this);
    m_dialog->setShortcutsTemp(freeHotKeys);
    m_dialog->setItemsTemp(freeFunctions);
    m_dialog->setIsEdit(isEdit);
    m_dialog->showWindow();
}
