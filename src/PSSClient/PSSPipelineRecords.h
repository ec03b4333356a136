// The payload records and notification names of the mirroring pipeline. A
// record travels as the notification's object: user info key "object".
#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "platform/NotificationCenter.h"

#include <cstdint>
#include <optional>

struct Rtsp_Req {
    QString rtsp_ipaddr;
    int rtsp_port = 0;
};

struct Rtsp_Rsp {
    QString uibc_input_category_list;
    QString uibc_generic_cap_list;
    QString uibc_hidc_cap_list;
    int uibc_port = 0;
    int uibc_enable = 0;
    int resolution_width = 0;
    int resolution_height = 0;
    int status = 0;
};

struct Rtsp_Status {
    int status = 0;
    int error_code = 0;
};

struct Rtcp_Ind {
    std::uint8_t rr_fraction_lost = 0;
    int rr_packet_lost = 0;
};

struct UIBC_Status {
    QString uibc_input_category_list;
    QString uibc_generic_cap_list;
    QString uibc_hidc_cap_list;
    int uibc_port = 0;
    int uibc_enable = 0;
};

struct CaptureSCR_Rsp {
    QImage image;
};

Q_DECLARE_METATYPE(Rtsp_Req)
Q_DECLARE_METATYPE(Rtsp_Rsp)
Q_DECLARE_METATYPE(Rtsp_Status)
Q_DECLARE_METATYPE(Rtcp_Ind)
Q_DECLARE_METATYPE(UIBC_Status)
Q_DECLARE_METATYPE(CaptureSCR_Rsp)

namespace PSSNotification {

inline const QString StartRTSP_Req = QStringLiteral("StartRTSP_Req");
inline const QString StartRTSP_Rsp = QStringLiteral("StartRTSP_Rsp");
inline const QString StopRTSP_Req = QStringLiteral("StopRTSP_Req");
inline const QString StopRTSP_Rsp = QStringLiteral("StopRTSP_Rsp");
inline const QString Status_Notification = QStringLiteral("Status_Notification");
inline const QString UIBC_Status = QStringLiteral("UIBC_Status");
inline const QString RTCP_Ind = QStringLiteral("RTCP_Ind");
inline const QString CaptureSCR_Req = QStringLiteral("CaptureSCR_Req");
inline const QString CaptureSCR_Rsp = QStringLiteral("CaptureSCR_Rsp");
inline const QString WindowRotation_Notification = QStringLiteral("WindowRotation_Notification");
inline const QString UpdateVideoDecodeMode = QStringLiteral("UpdateVideoDecodeMode");
inline const QString notifyStartRtpRtcpThread = QStringLiteral("notifyStartRtpRtcpThread");
inline const QString notifyStartDecodeThread = QStringLiteral("notifyStartDecodeThread");
inline const QString notifyStartDecodeNewPSSThread = QStringLiteral("notifyStartDecodeNewPSSThread");

inline const QString ObjectKey = QStringLiteral("object");

// Posts on the calling thread with the record (or number) as the object.
inline void post(const QString& name, const void* sender, const QVariant& object = {})
{
    QVariantMap userInfo;
    if (object.isValid())
        userInfo.insert(ObjectKey, object);
    platform::NotificationCenter::defaultCenter().post(name, sender, userInfo);
}

template <typename T> std::optional<T> object(const platform::Notification& n)
{
    const QVariant v = n.userInfo.value(ObjectKey);
    if (!v.canConvert<T>())
        return std::nullopt;
    return v.value<T>();
}

} // namespace PSSNotification
