// RAII owners for GLib/GStreamer references.
#pragma once

#include <gst/gst.h>

#include <utility>

namespace corvane::rtc::detail {

// Owns one reference of a GObject-derived instance.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns.
    explicit GObjectPtr(T* owned) : ptr_(owned) {}
    static GObjectPtr ref(T* borrowed) {
        if (borrowed != nullptr) {
            g_object_ref(borrowed);
        }
        return GObjectPtr(borrowed);
    }
    GObjectPtr(const GObjectPtr& other) : ptr_(other.ptr_) {
        if (ptr_ != nullptr) {
            g_object_ref(ptr_);
        }
    }
    GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (T* p = std::exchange(ptr_, nullptr)) {
            g_object_unref(p);
        }
    }
    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

using ElementPtr = GObjectPtr<GstElement>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace corvane::rtc::detail
