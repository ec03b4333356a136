// The support archive: files and folders gathered into a private staging
// folder, then written as one zip archive.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class Zip {
public:
    explicit Zip(QString archivePath);
    ~Zip();

    // Copies a file or a folder (with everything in it, links left out) into
    // the staging folder under its last path component; a later entry of the
    // same name replaces the earlier one. A missing path changes nothing.
    void addFilePath(const QString& path);
    // Writes the archive of the staging folder's contents and removes the
    // staging folder; false (and "zip error!" logged) when writing failed.
    // The archive appears under its name only whole: a failed write leaves
    // what was there before.
    bool close();
    // Why the last close failed.
    QString errorString() const { return m_errorString; }

    QString stagingPath() const;

private:
    QString m_zipFileName;
    QString m_errorString;
    std::unique_ptr<QTemporaryDir> m_tmpFolder;
};
