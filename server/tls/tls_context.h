#pragma once

#include "server/core/net.h"

#include <memory>
#include <string>

namespace corvane {

// TLS 1.2+ server context from a PEM chain and key; nullptr and `error` set
// when they cannot be loaded or do not match.
std::unique_ptr<asio::ssl::context> makeServerTlsContext(const std::string& certFile, const std::string& keyFile,
                                                         std::string& error);

}  // namespace corvane
