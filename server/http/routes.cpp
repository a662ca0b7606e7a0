/*
 * Dispatches by path: /api/ goes to the account API, /healthz, /metrics and /updates/ are answered
 * here for GET or HEAD only, and anything else gets 404.
 */
#include "server/http/routes.h"

#include <filesystem>

#include "server/accounts/release_manifest.h"

namespace corvane {

asio::awaitable<HttpResponse> Routes::handle(const HttpRequest& request) {
    const std::string& path = request.path;
    if (path.starts_with("/api/")) {
        co_return co_await api_.handle(request);
    }
    // HEAD is served like GET; writeResponse is what drops the body.
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (path == "/healthz" || path == "/metrics" || path.starts_with("/updates/")) {
        if (!get) {
            HttpResponse r = errorResponse(405, "method_not_allowed");
            r.allow = "GET, HEAD";
            co_return r;
        }
        if (path == "/healthz") {
            co_return jsonResponse(200, R"({"status":"ok"})");
        }
        if (path == "/metrics") {
            // Operators only: the figures tell an outsider how busy and how
            // close to its limits the server is.
            if (!metricsReaders_.contains(request.clientIp)) {
                co_return errorResponse(404, "not_found");
            }
            HttpResponse r;
            r.contentType = "text/plain; version=0.0.4";
            r.body = metrics_.render();
            co_return r;
        }
        // For example "/updates/app.zip" becomes the name "app.zip".
        co_return archive(path.substr(std::string_view("/updates/").size()));
    }
    co_return errorResponse(404, "not_found");
}

// Gives 404 when there is no update directory, the name is refused, or the path is not a regular
// file (a filesystem error counts as absent). It only returns the path; the file is opened when
// the response is written.
HttpResponse Routes::archive(const std::string& name) const {
    if (config_.updateDir.empty() || !accounts::isServableArchiveName(name)) {
        return errorResponse(404, "not_found");
    }
    const std::filesystem::path file = std::filesystem::path(config_.updateDir) / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return errorResponse(404, "not_found");
    }
    HttpResponse r;
    r.contentType = name.ends_with(".zip") ? "application/zip" : "application/octet-stream";
    r.filePath = file.string();
    return r;
}

}  // namespace corvane
