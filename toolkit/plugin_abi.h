/* The binary interface between the application and a plug-in library. Plain
 * C, so that a plug-in built with another compiler or runtime still fits.
 *
 * The application loads the library and calls its entry point (for the video
 * plug-in CorvaneVideoPluginCApiRegisterWithRegistrar) once, on the UI
 * thread, with a registrar. Everything the plug-in may use is a function of
 * that registrar; every function takes the registrar's context as its first
 * argument. Unless a function says otherwise it is called on the UI thread,
 * and every callback the application makes arrives on the UI thread.
 *
 * Messages are bytes in the standard codec (toolkit/standard_codec.h); the
 * application never looks inside a plug-in's messages.
 */
#ifndef CORVANE_TOOLKIT_PLUGIN_ABI_H
#define CORVANE_TOOLKIT_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define CORVANE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define CORVANE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define CORVANE_PLUGIN_ABI_VERSION 1

/* One incoming message waiting for its response; answered exactly once. */
typedef struct CorvaneResponse CorvaneResponse;

/* The answer to a sent message. data is null when nobody handles the channel;
 * size 0 with non-null data is an empty answer. */
typedef void (*CorvaneReplyCallback)(const uint8_t* data, size_t size, void* userData);

/* A message on a channel the plug-in handles. The plug-in must pass response
 * to sendResponse exactly once, now or later. */
typedef void (*CorvaneMessageHandler)(const uint8_t* data, size_t size, CorvaneResponse* response, void* userData);

typedef void (*CorvaneCallback)(void* userData);

enum CorvaneTextureKind {
    /* pixels: BGRA, 8 bits per channel, rows of stride bytes. */
    CORVANE_TEXTURE_PIXEL_BUFFER = 0,
    /* pixels: a DXGI shared handle of a BGRA texture (Windows). */
    CORVANE_TEXTURE_DXGI_SHARED_HANDLE = 1,
};

/* The current picture of a texture, lent to the application. The picture
 * stays valid and unchanged until release(releaseContext) is called. */
typedef struct CorvaneTextureDescriptor {
    int32_t kind;
    const void* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t visibleWidth;
    int32_t visibleHeight;
    void (*release)(void* releaseContext);
    void* releaseContext;
} CorvaneTextureDescriptor;

/* Called on the application's drawing thread whenever it needs the picture;
 * fills *out and returns 1, or returns 0 when there is no picture (then
 * nothing is released). */
typedef int (*CorvaneTextureCallback)(CorvaneTextureDescriptor* out, void* userData);

typedef struct CorvanePluginRegistrar {
    uint32_t abiVersion; /* CORVANE_PLUGIN_ABI_VERSION */
    void* context;

    /* Binary messenger. send delivers data to the handler of channel on the
     * other side; reply (may be null) is called exactly once with the answer,
     * on the UI thread, possibly before send returns. */
    void (*send)(void* context, const char* channel, const uint8_t* data, size_t size, CorvaneReplyCallback reply,
                 void* userData);
    /* Sets (or with a null handler removes) the handler of channel. */
    void (*setMessageHandler)(void* context, const char* channel, CorvaneMessageHandler handler, void* userData);
    /* Answers one message; size 0 answers "not implemented". */
    void (*sendResponse)(void* context, CorvaneResponse* response, const uint8_t* data, size_t size);

    /* Texture registrar. Returns the new texture's id (>= 0) or -1. */
    int64_t (*registerTexture)(void* context, CorvaneTextureCallback callback, void* userData);
    /* A new picture is ready; the application will ask for it. */
    void (*markTextureFrameAvailable)(void* context, int64_t textureId);
    /* After this returns, the callback is never called again. */
    void (*unregisterTexture)(void* context, int64_t textureId);

    /* Called once when the registrar is destroyed (the application is
     * closing): the plug-in must stop its threads and free what it holds. */
    void (*setDestructionHandler)(void* context, CorvaneCallback handler, void* userData);

    /* Any thread. Runs task(userData) on the UI thread. Every posted task runs
     * exactly once: tasks still queued when the registrar is destroyed run
     * during its destruction, after the destruction handler. */
    void (*postToUiThread)(void* context, CorvaneCallback task, void* userData);
} CorvanePluginRegistrar;

typedef const CorvanePluginRegistrar* CorvanePluginRegistrarRef;

/* The entry point every plug-in exports under its own name. */
typedef void (*CorvanePluginRegisterFunction)(CorvanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_TOOLKIT_PLUGIN_ABI_H */
