/*
 * Builds responses: jsonResponse keeps the default JSON content type, and errorResponse wraps a
 * code as {"error": code}.
 */
#include "server/http/http_types.h"

#include "server/core/json.h"

namespace corvane {

HttpResponse jsonResponse(unsigned status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpResponse errorResponse(unsigned status, const std::string& code) {
    return jsonResponse(status, Json{{"error", code}}.dump());
}

}  // namespace corvane
