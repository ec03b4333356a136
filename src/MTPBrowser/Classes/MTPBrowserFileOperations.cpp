// New folder, rename and delete from the list's menu.
#include "MTPBrowser/Classes/MTPBrowserWindowController.h"

#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"
#include "MTPBrowser/Classes/MTPBrowserRows.h"
#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "common/ViewUtil.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

using MTPBrowserTexts::text;
using namespace MTPBrowserRows;

namespace {

constexpr const char* kTag = "MTPBrowser";
// Stored when the delete alert's checkbox is ticked; from then on deleting starts without the
// alert.
const QString kDeleteWithoutAsking = QStringLiteral("RQUI_Delet_Window_Close");

// The registry brings the browser forward again after its dialogs.
void bringBrowserForward(MTPBrowserWindowController& browser)
{
    // A delegate of another type, or none at all, makes the cast null, and the window is then
    // raised directly if it is loaded.
    if (auto* registry = dynamic_cast<MLPopupManager*>(browser.popupDelegate()))
        registry->showMTPBrowser();
    else if (browser.isWindowLoaded())
        browser.window()->raise();
}

} // namespace

// Row 0 is left out, so a list of one row or none gives no names. The result feeds the name
// dialog's duplicate check.
QStringList MTPBrowserWindowController::getFileNameList() const
{
    QStringList names;
    for (int i = 1; i < rows().size(); ++i)
        names.append(nameOf(rows()[i]));
    return names;
}

// The dialog gets the names as they are at this moment. Callers must still set the title and the
// folder flag before running it, because the flag decides how length is measured and whether an
// old extension is put back.
MTBRenameWindow* MTPBrowserWindowController::createFileNamePopup(const QString& name)
{
    auto* popup = new MTBRenameWindow(name, window());
    m_fileNamePopup = popup;
    popup->setFileNameList(getFileNameList());
    return popup;
}

void MTPBrowserWindowController::actionBrowserMenuItemCreateFolder()
{
    if (!m_session->wrapper || isClosing())
        return;
    MTBRenameWindow* popup = createFileNamePopup(QString());
    popup->setWindowTitleText(text(QStringLiteral("MNU_AddNewFolder")));
    popup->setIsFolder(true);
    // The answer 1 is what the dialog's actionOK passes to done(), after the name has passed its
    // checks. When runDialog returns false, nothing more of the browser is touched.
    const bool open = runDialog(popup, [this](QDialog& dialog, int answer) {
        if (answer != 1)
            return;
        // The new folder goes into the open folder, or to the top of the current storage when no
        // folder is open; with neither, the parent is null. Pointer and name are copied into the
        // work, which therefore reads no member of the controller.
        MTP_COMMON_NODE* parent = m_currentFolderNode ? &m_currentFolderNode->Common
                                                      : (m_currentStorageNode ? &m_currentStorageNode->Common : nullptr);
        const QString name = static_cast<MTBRenameWindow&>(dialog).nameValue();
        // Listed again whatever the phone answers.
        runPhoneWork(
            [parent, name](MTPSDKWrapper& wrapper) {
                std::uint32_t status = 0;
                return wrapper.createFolderNameError(parent, name, &status) != nullptr;
            },
            QStringLiteral("MSG_NewFolderFailed"), true);
    });
    if (open)
        bringBrowserForward(*this);
}

void MTPBrowserWindowController::actionBrowserMenuItemChangeName()
{
    // Only the first selected row other than ".." is renamed. With nothing selected, or ".."
    // alone, chosen stays -1 and the action ends below.
    const int root = findRootIndex();
    int chosen = -1;
    // The ".." row names the folder above: it is never renamed.
    for (int row : m_table->selectedRowNumbers())
        if (row != root) {
            chosen = row;
            break;
        }
    if (!m_session->wrapper || isClosing() || chosen < 0)
        return;
    // The item itself is copied and handed to the answer, not its row number, so a list that
    // changes while the dialog is open can't redirect the rename to another row.
    const QVariant item = rows()[chosen];
    MTBRenameWindow* popup = createFileNamePopup(nameOf(item));
    popup->setWindowTitleText(text(QStringLiteral("MNU_EditName")));
    popup->setIsFolder(kindOf(item) == MTP_SIGNATURE_FOLDER);
    const bool open = runDialog(popup, [this, item](QDialog& dialog, int answer) {
        if (answer != 1)
            return;
        // Storage, path and new name are read here, when OK is answered, and go into the work by
        // value.
        MTP_STORAGE_NODE* storage = m_currentStorageNode;
        const QString source = pathOf(item);
        const QString name = static_cast<MTBRenameWindow&>(dialog).nameValue();
        runPhoneWork(
            [storage, source, name](MTPSDKWrapper& wrapper) {
                std::uint32_t status = 0;
                return wrapper.renameItemAtPathStorageHeadSourceToNameError(wrapper.getCurrentDeviceNode(), storage,
                                                                            source, name, &status);
            },
            QStringLiteral("MSG_RenameFailed"));
    });
    if (open)
        bringBrowserForward(*this);
}

void MTPBrowserWindowController::actionBrowserMenuItemDelete()
{
    if (!m_session->wrapper || m_session->isInGotoFolderFunction || isClosing())
        return;
    const int root = findRootIndex();
    // Holds copies of the rows, so the deletion doesn't depend on the selection or the list once
    // it has begun.
    QVariantList chosen;
    // Deleting the ".." row would delete the folder above the one shown.
    for (int row : m_table->selectedRowNumbers())
        if (row != root)
            chosen.append(rows()[row]);
    if (chosen.isEmpty())
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(kDeleteWithoutAsking)) {
        auto* alert = new RQCommonAlert(text(QStringLiteral("MNU_Delete")), text(QStringLiteral("MSG_DeleteFile")),
                                        false, true, text(QStringLiteral("MNU_CheckboxText")), window());
        // Starts as false, so anything but an explicit yes leaves the files alone. The handler
        // captures it by reference, and it is read right after runDialog returns.
        bool confirmed = false;
        ViewUtil::OnAlertPopupWorking(true);
        const bool open = runDialog(alert, [&](QDialog& dialog, int answer) {
            if (static_cast<RQCommonAlert&>(dialog).checkboxState() == 1) {
                defaults.setBool(kDeleteWithoutAsking, true);
                defaults.synchronize();
            }
            confirmed = answer == RQCommonAlert::kYes;
        });
        // Undoes the call made before the dialog. It stands ahead of the early return so that it
        // runs whatever the answer was.
        ViewUtil::OnAlertPopupWorking(false);
        if (!open || !confirmed)
            return;
    }
    // The work reports true even if single items failed; deleteFileThread logs those.
    runPhoneWork([chosen](MTPSDKWrapper& wrapper) {
        deleteFileThread(wrapper, chosen);
        return true;
    });
}

// Works from the wrapper and the copied rows alone. A failed item doesn't stop the loop, so the
// remaining ones are still tried.
void MTPBrowserWindowController::deleteFileThread(MTPSDKWrapper& wrapper, const QVariantList& chosen)
{
    for (const QVariant& row : chosen) {
        const QString path = pathOf(row);
        if (path.isEmpty())
            continue;
        std::uint32_t status = 0;
        // The file node is passed as null, so the path names the item. A failure is logged with
        // its status in hexadecimal: 8194 appears as 0x2002.
        if (!wrapper.deleteItemAtPathStorageHeadFileNodePathError(wrapper.getCurrentDeviceNode(),
                                                                   wrapper.getStorageHeadNode(), nullptr, path,
                                                                   &status))
            VQ_LOG_WARN(kTag) << "{-ML-} " << path << QString::asprintf(" delete failed : 0x%x", status);
    }
}
