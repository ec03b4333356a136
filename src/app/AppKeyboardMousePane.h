// The settings window's keyboard and mouse pane: the sharing area's hot-key
// list, with the settings' add-or-edit dialog as its child.
#pragma once

#include "KMS/ui/KeyboardMouseWindowController.h"
#include "settings/AddShortcutWindowController.h"
#include "settings/SettingsServices.h"

#include <QPointer>

class AppKeyboardMousePane final : public SettingsKeyboardMousePane,
                                   private KMSHotKeyDialogOpener,
                                   private AddShortcutParent {
public:
    explicit AppKeyboardMousePane(QWidget* settingsWindow);
    ~AppKeyboardMousePane() override;

    void setRecordValue(QMap<QString, int>* record) override { m_pane->setRecordValue(record); }
    QWidget* window() override { return m_pane; }
    SkinnedButtonBase* closebutton() override;

    // The open add-or-edit dialog, if any.
    AddShortcutWindowController* hotKeyDialog() const { return m_dialog; }

private:
    void openHotKeyDialog(KeyboardMouseWindowController* pane, const QStringList& freeHotKeys,
                          const QStringList& freeFunctions, bool isEdit) override;
    QStringList recomputedFreeHotKeys() override { return m_pane->hotKeys(); }
    void addItemInListArrayShortCuts(const QString& line) override { m_pane->addItemInListArrayShortCuts(line); }

    QPointer<KeyboardMouseWindowController> m_pane;
    QPointer<AddShortcutWindowController> m_dialog;
};
