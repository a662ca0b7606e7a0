// Feeds arbitrary bytes to the message reader as a pipe stream and every
// message's payload to the field reader, the way the worker reads them.
#include "ipc/field_reader.h"
#include "ipc/json_escape.h"
#include "ipc/message.h"

#include <cstring>
#include <string_view>

namespace {

class BufferSource : public corvane::ipc::ByteSource {
public:
    BufferSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool readExact(void* buffer, size_t n) override {
        if (size_ - pos_ < n) {
            return false;
        }
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void readFields(std::string_view text) {
    using namespace corvane::ipc;
    (void)readInt(text, "id", 0);
    (void)readString(text, "cmd");
    (void)readString(text, "t");
    (void)readReal(text, "x", 0);
    (void)readBool(text, "cursor", false);
    (void)escapeJson(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane::ipc;
    readFields(std::string_view(reinterpret_cast<const char*>(data), size));
    BufferSource source(data, size);
    Message message;
    uint32_t badLength = 0;
    while (readMessage(source, message, badLength) == ReadResult::Ok) {
        readFields(std::string_view(reinterpret_cast<const char*>(message.payload.data()), message.payload.size()));
    }
    return 0;
}
