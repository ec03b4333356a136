// A computer-to-phone set of files over an ordered list of file URLs.
#pragma once

#include "common/ZROperator.h"

#include <QList>
#include <QUrl>

class VQFileSetUploader : public ZROperator {
    Q_OBJECT
public:
    explicit VQFileSetUploader(QList<QUrl> fileURLs) : m_fileURLs(std::move(fileURLs)) {}
    const QList<QUrl>& fileURLs() const { return m_fileURLs; }
    // Ends the set without an error (quit).
    virtual void stopFileTransfer() { stop(); }

protected:
    QList<QUrl> m_fileURLs;
};
