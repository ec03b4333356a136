// The computer side of a send: a source path the SDK can open, in precomposed
// form. A path that only exists decomposed is reached through a symbolic link
// in the cache's "Nortavo/Lumo/Temp" folder; the links of a batch are
// removed when the batch ends.
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

class MTPSendPathCheck {
public:
    // The folder that holds the links (created with mode 0700 when needed).
    static QString linkRoot();

    // The path to hand to the SDK: the precomposed path when it opens, else a
    // link to the path as given. Empty when neither works.
    QString validateFilePathForMtp(const QString& sourcePath);
    // Removes the links this check made.
    void removeLinks();

private:
    std::mutex m_lock;
    QStringList m_links;
};
