// The host's receiver of the partner's input records ("input" and "move"
// channels): the input injector in the product (InjectorInput), NoInput
// where nothing may be injected.
#pragma once

#include <QString>

namespace corvane {

class SessionInput {
public:
    virtual ~SessionInput() = default;
    // One record's text exactly as received. Main thread.
    virtual void handle(const QString& text) = 0;
    // Whether records go to the host service instead of local injection.
    virtual void setViaService(bool viaService) = 0;
    virtual bool viaService() const = 0;
};

class NoInput final : public SessionInput {
public:
    void handle(const QString&) override {}
    void setViaService(bool viaService) override { viaService_ = viaService; }
    bool viaService() const override { return viaService_; }

private:
    bool viaService_ = false;
};

}  // namespace corvane
