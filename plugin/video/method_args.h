// Reading the arguments of a channel method: a missing or mistyped argument
// takes the default. Integers come as 32 or 64 bits and are read as 32; a
// real where an integer is expected counts as mistyped.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/standard_codec.h"

namespace corvane {

int32_t intArg(const toolkit::EncodableValue& arguments, const std::string& key, int32_t fallback);
bool boolArg(const toolkit::EncodableValue& arguments, const std::string& key, bool fallback);
std::string textArg(const toolkit::EncodableValue& arguments, const std::string& key);
// nullptr when absent or not a byte array.
const toolkit::EncodableBytes* bytesArg(const toolkit::EncodableValue& arguments, const std::string& key);

}  // namespace corvane
