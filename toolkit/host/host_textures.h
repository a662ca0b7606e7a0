// The application's texture registrar: the pictures plug-ins lend for
// drawing. A frame-available notice is a signal; the drawing code borrows the
// current picture with withPicture. UI thread, except withPicture, which
// may be called from a drawing thread.
#pragma once

#include <QImage>
#include <QObject>
#include <functional>
#include <map>
#include <mutex>

#include "toolkit/plugin_abi.h"

namespace corvane::toolkit {

class HostTextures : public QObject {
    Q_OBJECT
public:
    int64_t registerTexture(CorvaneTextureCallback callback, void* userData);
    void markFrameAvailable(int64_t id);
    // Waits for a drawing in progress; the callback is not called afterwards.
    void unregisterTexture(int64_t id);

    // Lends the texture's current picture to draw, without copying it, and
    // takes it back when draw returns. False when there is no picture or it
    // cannot be drawn here (a GPU surface of another API).
    bool withPicture(int64_t id, const std::function<void(const QImage&)>& draw);

signals:
    void frameAvailable(qint64 id);

private:
    struct Entry {
        CorvaneTextureCallback callback;
        void* userData;
    };
    std::mutex mutex_;
    std::map<int64_t, Entry> entries_;
    int64_t nextId_ = 1;
};

}  // namespace corvane::toolkit
