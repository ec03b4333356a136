// Status names of the MTP SDK and the node log blocks.
#include "MTPBrowser/MTPCore/MTPSDKUtil.h"

#include "MTPBrowser/vqudmtpsdk/SdkDecode.h"
#include "platform/QtLog.h"

#include <QFileInfo>

#include <array>
#include <utility>

namespace {

// Turns SDK statuses into readable text through a table of consecutive codes, and formats device
// and storage nodes as log blocks. statusString looks the name up and then picks the separator by
// code range; a code outside the table reads UNKNOWN with its hex value. The blocks take their
// aligned rows from field and their texts from textOf. Nothing is kept between calls, and a null
// node logs nothing.
struct Group {
    std::uint32_t first;
    std::initializer_list<const char*> names;
};

// A name's place in its group gives its code: the third name after 0x11000001, FILE_WRITE_FAILED,
// is 0x11000003. Adding or dropping a name in the middle shifts all names behind it.
// NOT_SUPPORT_FORMAT fills two places, so 0x14000002 and 0x14000003 read alike.
const Group kGroups[] = {
    {0x00000000, {"SUCCESS", "MORE_DATA", "NO_MORE_DATA", "NO_DATA"}},
    {0x10000001,
     {"UNSUCCESSFUL", "INVALID_PARAMETER", "ABNORMAL_STATUS", "NODE_IS_NOT_EXISTED", "NODE_FILE_DUPNAME_EXISTED",
      "NODE_FOLDER_DUPNAME_EXISTED", "IO_CANCEL", "IO_CANCEL_SUCCESS", "IO_CANCEL_FAILED", "STORAGE_FULL",
      "REFRESH_STORAGEINFO_FAILED", "INVALID_SIGNATURE"}},
    {0x11000001, {"FILE_OPEN_FAILED", "FILE_ACCESS_DENIED", "FILE_WRITE_FAILED", "FILE_READ_FAILED", "FILE_INVALID_CHAR"}},
    {0x12000001, {"NO_DEVICE_ATTACHED", "NO_STORAGE_ATTACHED", "DEVICE_OPEN_FAILED"}},
    {0x13000001,
     {"INSUFFICIENT_RESOURCE", "INTERNAL_FORMATCODE_SIZE_MISMATCH", "INTERNAL_GETOBJECTPROPVALUE_FAILED",
      "INTERNAL_GETOBJECTPROPLIST_FAILED", "INTERNAL_SIZE_MISMATCH", "INTERNAL_GETDEVICEPROPVALUE_FAILED",
      "INTERNAL_SETOBJECTPROPVALUE_FAILED", "INTERNAL_DEVICE_NOT_RESPONSE", "INTERNAL_DRIVER_READ_ERROR"}},
    {0x13100000,
     {"INTERNAL_GENERALERROR", "INTERNAL_SESSIONNOTOPEN", "INTERNAL_INVALIDTRANSACTIONID",
      "INTERNAL_OPERATIONNOTSUPPORTED", "INTERNAL_PARAMETERNOTSUPPORTED", "INTERNAL_INCOMPLETETRANSFER",
      "INTERNAL_INVALIDSTORAGEID", "INTERNAL_INVALIDOBJECTHANDLE", "INTERNAL_INVALIDPROPERTYCODE",
      "INTERNAL_INVALIDOBJECTFORMATCODE", "INTERNAL_STOREFULL", "INTERNAL_OBJECTWRITEPROTECTED",
      "INTERNAL_STOREWRITEPROTECTED", "INTERNAL_ACCESSDENIED", "INTERNAL_NOTHUMBNAILPRESENT",
      "INTERNAL_SELFTESTFAILED", "INTERNAL_PARTIALDELETION", "INTERNAL_STORENOTAVAILABLE",
      "INTERNAL_NOSPECIFICATIONBYFORMAT", "INTERNAL_NOVALIDOBJECTINFO", "INTERNAL_INVALIDCODEFORMAT",
      "INTERNAL_UNKNOWNVENDORCODE", "INTERNAL_CAPTUREALREADYTERMINATED", "INTERNAL_DEVICEBUSY",
      "INTERNAL_INVALIDPARENT", "INTERNAL_INVALIDPROPFORMAT", "INTERNAL_INVALIDPROPVALUE",
      "INTERNAL_INVALIDPARAMETER", "INTERNAL_SESSIONALREADYOPENED", "INTERNAL_TRANSACTIONCANCELLED",
      "INTERNAL_DESTINATIONUNSUPPORTED", "INTERNAL_INVALIDOBJECTPROPCODE", "INTERNAL_INVALIDOBJECTPROPFORMAT",
      "INTERNAL_INVALIDOBJECTPROPVALUE", "INTERNAL_INVALIDOBJECTREFERENCE", "INTERNAL_INVALIDDATASET",
      "INTERNAL_OBJECTTOOLARGE"}},
    {0x14000001,
     {"NOT_SUPPORT_OP", "NOT_SUPPORT_FORMAT", "NOT_SUPPORT_FORMAT", "NOT_SUPPORT_THUMBNAIL", "NOT_SUPPORT_PARAM",
      "LAST"}},
    {0x15000001, {"NO_ELEMENT", "NO_MORE_ELEMENT"}},
};

const char* nameOf(std::uint32_t code)
{
    for (const Group& group : kGroups) {
        // The distance from the group's first code is the index and must stay below the number of
        // names. 0x10000005 gives 4, NODE_FILE_DUPNAME_EXISTED; 0x1000000d gives 12, one past the
        // last of twelve names, and the search goes on.
        if (code < group.first || code - group.first >= group.names.size())
            continue;
        return *(group.names.begin() + (code - group.first));
    }
    return nullptr;
}

// The internal driver statuses from 0x13000004 and the response statuses read without the dash.
bool withoutDash(std::uint32_t code)
{
    // Both upper bounds are the last names of their groups, so a name added at the end of either
    // needs its bound raised to be written the same way. 0x13000003 shares a group with the first
    // range but keeps the dash.
    return (code >= 0x13000004 && code <= 0x13000009) || (code >= 0x13100000 && code <= 0x13100024);
}

QString field(const char* label, const QString& value)
{
    // Labels are padded to 22 characters to line the values up; a longer label would not be cut,
    // only push its value to the right.
    return QStringLiteral("  -> %1= %2").arg(QString::fromLatin1(label).leftJustified(22), value);
}

} // namespace

QString MTPSDKUtil::statusString(std::int32_t status)
{
    // The cast keeps the bits, so a negative status is looked up and printed as its unsigned code:
    // -1 reads 0xffffffff.
    const auto code = static_cast<std::uint32_t>(status);
    const char* name = nameOf(code);
    const QString hex = QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
    if (!name)
        return QStringLiteral("UNKNOWN - ") + hex;
    const QString full = QStringLiteral("QXSTATUS_") + QLatin1String(name);
    // For example 0x10000002 gives "QXSTATUS_INVALID_PARAMETER - 0x10000002", while 0x13100017
    // gives "QXSTATUS_INTERNAL_DEVICEBUSY  0x13100017".
    return withoutDash(code) ? full + QStringLiteral("  ") + hex : full + QStringLiteral(" - ") + hex;
}

QString MTPSDKUtil::textOf(const MTP_TEXT& text)
{
    const std::u16string units = vqudmtp::textFromUnits(text.String, text.Length);
    // The size is passed along, so no terminating NUL is needed, and the units are copied before
    // the local string goes away.
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

void MTPSDKUtil::logMTPDeviceNode(const MTP_DEVICE_NODE* node)
{
    if (!node)
        return;
    const QString rule(59, QLatin1Char('='));
    QStringList lines{rule,
                      QStringLiteral("MTP Device Node Information : (%1)")
                          .arg(QString::asprintf("%p", static_cast<const void*>(node)))
                          .leftJustified(59),
                      field("ID", QString::number(node->Common.ID)),
                      field("Signature", QString::number(node->Common.Signature)),
                      field("Location ID", QString::number(node->Common.LocationID)), rule};
    // The rows go out joined as one log message, which keeps the block together.
    VQ_LOG_INFO("MTPSDKUtil") << lines.join(QLatin1Char('\n'));
}

void MTPSDKUtil::logMTPStorageNode(const MTP_STORAGE_NODE* node)
{
    if (!node)
        return;
    const QString rule(59, QLatin1Char('='));
    // The lengths are logged beside the texts because textOf stops at the first NUL and may show
    // less than the record's length says.
    QStringList lines{rule,
                      QStringLiteral("MTP Storage Node Information : (%1)")
                          .arg(QString::asprintf("%p", static_cast<const void*>(node)))
                          .leftJustified(59),
                      field("ID", QString::number(node->Common.ID)),
                      field("Signature", QString::number(node->Common.Signature)),
                      field("Label", textOf(node->Label)),
                      field("Label Length", QString::number(node->Label.Length)),
                      field("Description", textOf(node->Description)),
                      field("Description Length", QString::number(node->Description.Length)),
                      field("MaxCapacity", QString::number(node->MaxCapacity)),
                      field("UsedSize", QString::number(node->UsedSize)),
                      rule};
    VQ_LOG_INFO("MTPSDKUtil") << lines.join(QLatin1Char('\n'));
}

bool MTPSDKUtil::isIncludeFileExtension(const QString& name, const QStringList& extensions)
{
    if (name.isNull() || extensions.isEmpty())
        return false;
    // Only the part after the last dot counts: "a.tar.gz" is tested as "gz". The candidates must
    // therefore come without a dot, and a name without an extension matches only an empty
    // candidate.
    const QString extension = QFileInfo(name).suffix();
    for (const QString& candidate : extensions)
        if (extension.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
