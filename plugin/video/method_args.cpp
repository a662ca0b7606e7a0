/*
 * Each reader looks the key up in the argument map. It falls back to the given default, an empty
 * string or nullptr when the key is missing or holds another type.
 */
#include "plugin/video/method_args.h"

namespace corvane {

using toolkit::EncodableValue;

int32_t intArg(const EncodableValue& arguments, const std::string& key, int32_t fallback) {
    const EncodableValue* value = arguments.find(key);
    // value_or applies the fallback when int32() gives no value, just as it does for a missing
    // key.
    return value ? value->int32().value_or(fallback) : fallback;
}

bool boolArg(const EncodableValue& arguments, const std::string& key, bool fallback) {
    const EncodableValue* value = arguments.find(key);
    const bool* flag = value ? value->as<bool>() : nullptr;
    return flag ? *flag : fallback;
}

std::string textArg(const EncodableValue& arguments, const std::string& key) {
    const EncodableValue* value = arguments.find(key);
    const std::string* text = value ? value->as<std::string>() : nullptr;
    return text ? *text : std::string();
}

const toolkit::EncodableBytes* bytesArg(const EncodableValue& arguments, const std::string& key) {
    const EncodableValue* value = arguments.find(key);
    return value ? value->as<toolkit::EncodableBytes>() : nullptr;
}

}  // namespace corvane
