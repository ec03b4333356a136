// What the download and upload progress popups share: the window with its
// information line, file name, bar, item line, hidden remaining time, Cancel
// and close box; the growth of the information line; the mode switches kept
// off while a transfer shows; and the closing steps.
#pragma once

#include "file_transfer/ui/FileTransferProgressIndicator.h"
#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <QPointer>
#include <QRect>

class VeloquinViewBase;
class ZRButton;
class ZRTextField;

class FileTransferProgressPopup : public MLPopupWindowController {
    Q_OBJECT
public:
    static constexpr double kWidth = 440;
    static constexpr double kHeight = 170;

    bool isOpen() const { return m_isOpen; }
    double increaseSize() const { return m_increaseSize; }
    QString informationText() const;
    QString fileNameText() const;
    QString remainingItemsText() const;
    QString processingTimeText() const;
    bool isRemainingItemsVisible() const;
    bool isCancelVisible() const;
    double barValue() const;
    QRectF informationFrame() const;
    ZRButton* cancelButton() const { return m_cancelButton; }
    ZRButton* closeBox() const { return m_closeBox; }
    FileTransferProgressIndicator* progressBar() const { return m_progressBar; }

    void close() override;

protected:
    explicit FileTransferProgressPopup(const QString& nibName);
    ~FileTransferProgressPopup() override;

    QWidget* makeWindow() override;
    void windowDidLoad() override;

    // The popup-specific steps of the load, before the common ones.
    virtual void prepareLoadedWindow() = 0;
    // The popup's steps at close, before the common ones.
    virtual void willRunClosingSteps() {}
    // The window manager closed the open popup's window; the popup says what
    // that means (the base just closes).
    virtual void windowWillCloseByCloseButton() { close(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

    void setInformationText(const QString& text);
    void setFileNameText(const QString& text);
    void setRemainingItemsText(const QString& text);
    void setProcessingTimeText(const QString& text);
    void setRemainingItemsVisible(bool visible);
    void setCancelVisible(bool visible);
    void setBarValue(double value);
    // The window and its controls as they are now count as the starting point.
    void rememberOriginalFrame();
    // The information line gains the lines its text needs.
    void applyGrowth();
    // The mode switches of the main menu and the mirroring window, off while a
    // transfer shows; back on at close unless an exit popup shows.
    static void disableModeSwitches();
    static void enableModeSwitchesAfterTransfer();
    // The name of the connected phone, empty when none is known.
    static QString deviceName();

    VeloquinViewBase* contentView() const { return m_contentView; }
    // The upload popup's Close button; the download popup has none.
    ZRButton* m_closeButton = nullptr;

private:
    void undoGrowth();

    VeloquinViewBase* m_contentView = nullptr;
    ZRTextField* m_information = nullptr;
    ZRTextField* m_fileName = nullptr;
    ZRTextField* m_remainingItems = nullptr;
    ZRTextField* m_processingTime = nullptr;
    FileTransferProgressIndicator* m_progressBar = nullptr;
    ZRButton* m_cancelButton = nullptr;
    ZRButton* m_closeBox = nullptr;
    QRect m_originalWindowRect;
    QRectF m_originalInformationFrame;
    QRectF m_originalCloseBoxFrame;
    double m_increaseSize = 0;
    bool m_isOpen = false;
};
