// The worker's input on Linux: key positions and the pointer through uinput,
// characters through XTEST on the session's display, when there is one.
#include "service/input_sink.h"

#include "service/service_log.h"
#include "service/uinput_devices_linux.h"
#include "service/vk_evdev.h"
#include "service/xtest_characters_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

class LinuxInputSink final : public InputSink {
public:
    explicit LinuxInputSink(ServiceLog& log) : log_(log) {
        devices_ = UinputDevices::create(uinputError_);
        if (!devices_) {
            log_.write("uinput: ошибка %d (%s)", uinputError_, std::strerror(uinputError_));
        }
        const char* display = std::getenv("DISPLAY");
        if (display && *display) {
            characters_ = XTestCharacters::open(display);
        }
    }

    Result send(const NativeInput& record) override {
        if (record.type == NativeInput::Type::Keyboard && (record.flags & NativeInput::kUnicode)) {
            if (!characters_) {
                return {false, ENODEV};
            }
            return result(characters_->character(record.scan, !(record.flags & NativeInput::kKeyUp)));
        }
        if (!devices_) {
            return {false, static_cast<unsigned long>(uinputError_)};
        }
        if (record.type == NativeInput::Type::Mouse) {
            return result(devices_->pointer(record));
        }
        const int key = evdevKeyForVk(record.vk);
        if (key == 0) {
            return {false, EINVAL};
        }
        return result(devices_->key(key, !(record.flags & NativeInput::kKeyUp)));
    }

    void secureAttention() override {
        // There is no secure attention sequence to raise on Linux.
        if (!sasLogged_) {
            sasLogged_ = true;
            log_.write("SendSAS: не поддерживается в этой системе, запрос пропущен");
        }
    }

private:
    static Result result(bool ok) { return {ok, ok ? 0UL : static_cast<unsigned long>(errno)}; }

    ServiceLog& log_;
    int uinputError_ = 0;
    std::unique_ptr<UinputDevices> devices_;
    std::unique_ptr<XTestCharacters> characters_;
    bool sasLogged_ = false;
};

}  // namespace

std::unique_ptr<InputSink> createSystemInputSink(ServiceLog& log) { return std::make_unique<LinuxInputSink>(log); }

}  // namespace corvane
