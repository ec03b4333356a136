// One running application per user: a lock file in the user's runtime folder
// guards a local server there. A later start finds the lock taken, tells the
// running instance "reopen" and ends.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // folder: the user's runtime folder (XDG_RUNTIME_DIR) unless given.
    explicit SingleInstanceGuard(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // YES: this process is the one instance and listens for later starts.
    // NO: another instance runs; it has been asked to reopen when it could be reached.
    bool claim();

    QString lockFilePath() const;
    QString serverName() const;

signals:
    void reopenRequested();

private:
    void readRequest();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
