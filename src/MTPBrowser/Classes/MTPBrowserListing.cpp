// Listing a device, storage or folder through the wrapper.
#include "MTPBrowser/Classes/MTPBrowserListing.h"

#include "MTPBrowser/Classes/MTPBrowserRows.h"

// Builds one listing on whatever thread calls it: the node's signature picks the wrapper call that
// fills the rows, and the device's names go into the display path. Without a node only the path is
// filled in.
MTPBrowserListing MTPBrowserListing::make(MTPSDKWrapper& wrapper, MTP_COMMON_NODE* node, const QString& path,
                                          MTP_STORAGE_NODE* storage)
{
    MTPBrowserListing listing;
    listing.node = node;
    listing.path = path;
    if (!node)
        return listing;
    listing.kind = node->Signature;
    QString friendly;
    QString model;
    // With no current device both names stay empty, and displayPath() then returns the path
    // unchanged.
    if (MTP_DEVICE_NODE* device = wrapper.getCurrentDeviceNode()) {
        wrapper.getMTPFriendlyName(device, &friendly);
        wrapper.getMTPModelName(device, &model);
    }
    listing.friendlyName = friendly;
    listing.displayPath = MTPBrowserRows::displayPath(path, model, friendly);
    switch (listing.kind) {
    case MTP_SIGNATURE_DEVICE:
        listing.rows = wrapper.getStorageAtDevice(path);
        listing.titleApply = 0;
        break;
    case MTP_SIGNATURE_STORAGE:
        listing.rows = wrapper.getFilesAtFolderCurrentStorageFolderPath(
            nullptr, reinterpret_cast<MTP_STORAGE_NODE*>(node), path);
        // Only the last path component counts: "Galaxy/Phone" gives 1, "Galaxy/Card" gives 2.
        listing.titleApply = path.section(QLatin1Char('/'), -1) == QStringLiteral("Phone") ? 1 : 2;
        break;
    case MTP_SIGNATURE_FOLDER:
        // titleApply is left at -1 here, so entering a folder keeps the title.
        listing.rows = wrapper.getFilesAtFolderCurrentStorageFolderPath(reinterpret_cast<MTP_FOLDER_NODE*>(node),
                                                                        storage, path);
        break;
    default:
        break;
    }
    return listing;
}
