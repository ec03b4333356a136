// The folder dialog of offered downloads, shown without blocking the event loop.
#include "file_transfer/DestinationFolderChooser.h"

#include <QFileDialog>

DialogDestinationFolderChooser::~DialogDestinationFolderChooser()
{
    cancel();
}

void DialogDestinationFolderChooser::chooseFolder(std::function<void(std::optional<QString>)> done)
{
    cancel();
    auto* dialog = new QFileDialog();
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    m_dialog = dialog;
    dialog->open();
}

void DialogDestinationFolderChooser::cancel()
{
    if (!m_dialog)
        return;
    QFileDialog* dialog = m_dialog;
    m_dialog = nullptr;
    QObject::disconnect(dialog, &QFileDialog::finished, nullptr, nullptr);
    dialog->close();
}
