/*
 * Sends one message per call through libcurl's SMTP client. The complete message text, headers and
 * body, is assembled in memory and then streamed to curl by a read callback that advances an
 * offset through it. The envelope sender and the single recipient are set apart from the headers.
 * The curl handle and the recipient list are freed by unique_ptr deleters on every return path.
 */
#include "server/accounts/mailer.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace corvane::accounts {

namespace {

// Holds the message text and the position curl has read up to. It lives on send's stack while
// curl_easy_perform runs.
struct Upload {
    std::string data;
    size_t offset = 0;
};

// Copies at most size*count bytes from the current offset. Returning 0 once the offset reaches the
// end tells curl the upload is complete.
size_t readChunk(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, upload->data.size() - upload->offset);
    std::memcpy(buffer, upload->data.data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// Header values come from our own texts and a validated address; CR/LF are
// removed anyway so nothing can add headers.
std::string headerSafe(std::string text) {
    // Removing CR and LF keeps each value on one header line.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

}  // namespace

bool Mailer::send(const std::string& to, const std::string& subject, const std::string& body,
                  std::string& error) const {
    struct CurlFree {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    struct ListFree {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        error = "curl init failed";
        return false;
    }
    Upload upload;
    upload.data = "From: " + headerSafe(config_.from) + "\r\nTo: " + headerSafe(to) +
                  "\r\nSubject: " + headerSafe(subject) +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    std::unique_ptr<curl_slist, ListFree> recipients(curl_slist_append(nullptr, headerSafe(to).c_str()));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, config_.smtpUrl.c_str());
    // CURLUSESSL_ALL makes the transfer fail unless TLS is established, rather than continuing in
    // plain text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // With no configured user, no authentication is attempted.
    if (!config_.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, config_.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, config_.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, headerSafe(config_.from).c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // The 30 seconds cap the whole transfer, including the connection.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when send runs on
    // worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // Only curl's error text is recorded, never the message.
        error = curl_easy_strerror(rc);
        return false;
    }
    return true;
}

}  // namespace corvane::accounts
