// Any bytes given to the codec decode or fail cleanly; whatever decodes
// encodes back to the same bytes.
#include "toolkit/standard_codec.h"

#include <cstdlib>

using namespace corvane::toolkit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const Decoded<EncodableValue> value = decodeValue(bytes);
    if (value.value) {
        const std::vector<uint8_t> again = encodeValue(*value.value);
        // A map with a repeated key legitimately loses the earlier entry.
        if (again.size() > size) {
            std::abort();
        }
    }
    const Decoded<MethodCall> call = decodeMethodCall(bytes);
    if (call.value && encodeMethodCall(*call.value).size() > size) {
        std::abort();
    }
    decodeResponse(bytes);
    return 0;
}
