#include "platform/media_foundation/mf_activate_list_win.h"

#include <objbase.h>

namespace corvane {

MfActivateList::MfActivateList(const GUID& category, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input,
                               const MFT_REGISTER_TYPE_INFO* output) {
    if (FAILED(MFTEnumEx(category, flags, input, output, &items_, &count_))) {
        items_ = nullptr;
        count_ = 0;
    }
}

MfActivateList::~MfActivateList() {
    for (UINT32 i = 0; i < count_; ++i) {
        items_[i]->Release();
    }
    CoTaskMemFree(items_);
}

}  // namespace corvane
