// The file record of the sharing channel's transfers: a VQFile written as
// {"ParentFolder", "Name", "Size", "fullPath"}, every key optional.
#pragma once

#include "common/VQFile.h"

class KMSFileInfo : public VQFile {
    VQ_DICTIONARY_CLASS(KMSFileInfo, VQFile)
public:
    static DictionaryPrototypes dictionaryPrototypes();
};
