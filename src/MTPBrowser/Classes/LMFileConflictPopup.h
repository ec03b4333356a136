// The same-name dialog: shows the existing file (name, folder, size, date,
// a thumbnail by kind) and asks overwrite or skip, with "apply to all".
// Run modally; modalResult() is true only when OK ended it. Centred over its
// parent window when it shows.
#pragma once

#include <QDialog>
#include <QPointer>

class LMCheckBox;
class LMLineDrawer;
class QAbstractButton;
class QLabel;
class RQButton;

class LMFileConflictPopup : public QDialog {
    Q_OBJECT
public:
    explicit LMFileConflictPopup(const QString& filePath, QWidget* parent = nullptr);

    bool overwrite() const { return m_overwrite; }
    bool toAll() const { return m_toAll; }
    bool modalResult() const { return m_modalResult; }
    QString fileName() const { return m_fileName; }

    // The window it is centred over (not owned).
    void setPParent(QWidget* parent) { m_pParent = parent; }
    // Origin that centres a window of `size` over `parentFrame`, or over (0, 0).
    static QPoint centeredOrigin(const std::optional<QRect>& parentFrame, const QSize& size);

    // The dialog's controls and actions.
    QAbstractButton* overwriteCell() const { return m_overwriteCell; }
    QAbstractButton* skipCell() const { return m_skipCell; }
    LMCheckBox* toAllBox() const { return m_toAllBox; }
    QLabel* sizeLine() const { return m_size; }
    QLabel* dateLine() const { return m_date; }
    QString thumbnailName() const { return m_thumbnail; }
    void actionOverwrite(int tag) { m_overwrite = tag == 1; }
    void actionToAll(bool on) { m_toAll = on; }
    void actionOk();
    void actionCancel() { done(0); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupUI();
    void setupFileInfo();

    QString m_fileName;
    QPointer<QWidget> m_pParent;
    bool m_overwrite = true;
    bool m_toAll = false;
    bool m_modalResult = false;
    QString m_thumbnail;
    QLabel* m_message = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_dir = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_date = nullptr;
    QAbstractButton* m_overwriteCell = nullptr;
    QAbstractButton* m_skipCell = nullptr;
    LMCheckBox* m_toAllBox = nullptr;
    LMLineDrawer* m_line = nullptr;
    RQButton* m_ok = nullptr;
    RQButton* m_cancel = nullptr;
};
