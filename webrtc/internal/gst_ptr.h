// RAII owners for GLib/GStreamer references and allocations. Every such
// object the layer holds is held through one of these.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace corvane::rtc::detail {

// Holds one pointer and gives it up with Release::release (an unref or a
// free) when it is reset or destroyed.
template <typename T, typename Release>
class OwnerPtr {
public:
    OwnerPtr() = default;
    // Takes over what the caller owns.
    explicit OwnerPtr(T* owned) : ptr_(owned) {}
    OwnerPtr(OwnerPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    OwnerPtr& operator=(OwnerPtr other) noexcept {
        swap(other);
        return *this;
    }
    ~OwnerPtr() { reset(); }

    void reset() {
        if (T* p = std::exchange(ptr_, nullptr)) {
            Release::release(p);
        }
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For C functions that hand out what they return through a T** parameter.
    T** out() {
        reset();
        return &ptr_;
    }
    // Hands the pointer to a C function that takes it over.
    T* release() { return std::exchange(ptr_, nullptr); }
    void swap(OwnerPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

private:
    T* ptr_ = nullptr;
};

struct GObjectRefs {
    static void ref(gpointer p) { g_object_ref(p); }
    static void release(gpointer p) { g_object_unref(p); }
};

struct MiniObjectRefs {
    static void ref(gpointer p) { gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)); }
    static void release(gpointer p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
};

// Owns one reference of a reference-counted instance; copies take another.
template <typename T, typename Refs>
class RefPtr : public OwnerPtr<T, Refs> {
public:
    RefPtr() = default;
    using OwnerPtr<T, Refs>::OwnerPtr;
    static RefPtr ref(T* borrowed) {
        if (borrowed != nullptr) {
            Refs::ref(borrowed);
        }
        return RefPtr(borrowed);
    }
    RefPtr(const RefPtr& other) : RefPtr(ref(other.get())) {}
    RefPtr(RefPtr&&) noexcept = default;
    RefPtr& operator=(RefPtr other) noexcept {
        this->swap(other);
        return *this;
    }
};

// GObject-derived instances, GstObjects (elements, pads, buses) included.
template <typename T>
using GObjectPtr = RefPtr<T, GObjectRefs>;
using ElementPtr = GObjectPtr<GstElement>;
using PadPtr = GObjectPtr<GstPad>;

// Takes over a new object whose reference may be floating (as element
// factories and gst_pipeline_new return them), so that our reference stays
// ours when a bin takes the object in.
template <typename T>
GObjectPtr<T> adoptFloating(T* object) {
    if (object != nullptr) {
        g_object_ref_sink(object);
    }
    return GObjectPtr<T>(object);
}

// GstMiniObjects: promises, caps, samples, buffers.
template <typename T>
using MiniObjectPtr = RefPtr<T, MiniObjectRefs>;
using PromisePtr = MiniObjectPtr<GstPromise>;
using CapsPtr = MiniObjectPtr<GstCaps>;
using SamplePtr = MiniObjectPtr<GstSample>;

template <auto Free>
struct FreeWith {
    template <typename T>
    static void release(T* p) {
        Free(p);
    }
};

// Owns an allocation with a single owner that `Free` releases.
template <typename T, auto Free>
using UniquePtr = OwnerPtr<T, FreeWith<Free>>;

using ErrorPtr = UniquePtr<GError, g_error_free>;
using StringPtr = UniquePtr<gchar, g_free>;
using StructurePtr = UniquePtr<GstStructure, gst_structure_free>;
using IteratorPtr = UniquePtr<GstIterator, gst_iterator_free>;
using BytesPtr = UniquePtr<GBytes, g_bytes_unref>;

// Text of an optional GError, or `fallback` when there is none.
inline const char* messageOf(const GError* error, const char* fallback) {
    return error != nullptr && error->message != nullptr ? error->message : fallback;
}

// Callback user data owned by the C API it is given to: hand it over with
// userData(), and pass the matching destroy function along.
template <typename T>
gpointer userData(std::unique_ptr<T> owned) {
    return owned.release();
}

// GDestroyNotify for userData<T>().
template <typename T>
void destroyUserData(gpointer data) {
    std::unique_ptr<T> owned(static_cast<T*>(data));
}

// GClosureNotify for userData<T>() given to g_signal_connect_data.
template <typename T>
void destroyClosureData(gpointer data, GClosure*) {
    destroyUserData<T>(data);
}

}  // namespace corvane::rtc::detail
