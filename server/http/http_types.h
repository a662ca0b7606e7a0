#pragma once

#include <optional>
#include <string>

namespace corvane {

// What the routes need of a request, free of the HTTP library's types so
// the handlers can be tested and fuzzed directly.
struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // without the query
    std::string query;   // after '?', undecoded
    std::string body;
    std::string authorization;
    std::string clientIp;
};

struct HttpResponse {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::optional<std::string> filePath;  // served from disk instead of `body`
    std::optional<std::string> allow;     // "Allow" header of a 405
};

HttpResponse jsonResponse(unsigned status, std::string body);
HttpResponse errorResponse(unsigned status, const std::string& code);

}  // namespace corvane
