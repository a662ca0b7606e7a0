// The Media Foundation transforms of one category that take `input` or give
// `output` (MFTEnumEx), best first. The list owns the activation objects and
// the array and frees them whatever becomes of a transform activated from it.
#pragma once

#include <mfapi.h>
#include <mfobjects.h>
#include <mftransform.h>

namespace corvane {

class MfActivateList {
public:
    // Empty when the enumeration fails or finds nothing. Null `input` or
    // `output` matches any type on that side.
    MfActivateList(const GUID& category, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input,
                   const MFT_REGISTER_TYPE_INFO* output);
    ~MfActivateList();
    MfActivateList(const MfActivateList&) = delete;
    MfActivateList& operator=(const MfActivateList&) = delete;

    bool empty() const { return count_ == 0; }
    // The best match; only when not empty.
    IMFActivate* first() const { return items_[0]; }

private:
    IMFActivate** items_ = nullptr;
    UINT32 count_ = 0;
};

}  // namespace corvane
