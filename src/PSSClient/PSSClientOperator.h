// Base of the mirroring session's stream clients: the connection model and
// the phone's screen size in phone pixels, which input mapping reads.
#pragma once

#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <QSizeF>

#include <mutex>

extern const QString PSSClientOperatorErrorDomain;

class PSSClientOperator : public ZROperator {
    Q_OBJECT
public:
    explicit PSSClientOperator(ConnectionInfo::Ptr connectionInfo);

    ConnectionInfo::Ptr connectionInfo() const { return m_connectionInfo; }
    QSizeF screenSize() const;

    // The one error the stream clients stop with.
    static platform::ErrorPtr connectionError();

protected:
    void exeStart() override;
    void setScreenSize(QSizeF size);

private:
    ConnectionInfo::Ptr m_connectionInfo;
    mutable std::mutex m_sizeMutex;
    QSizeF m_screenSize;
};
