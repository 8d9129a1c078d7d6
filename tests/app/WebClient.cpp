/*
 * Fetches web pages and submits forms over unencrypted HTTP with libcups. Each request opens its
 * own connection, reads the whole answer and closes it, so no cookie carries over; the
 * authorization header is kept and goes with the requests made after it is set. Submitting a form
 * takes two requests: the page is fetched for its session token, then the fields are posted to the
 * same path.
 */
#include "WebClient.h"

#include <cups/cups.h>
#include <cups/http.h>

#include <regex>
#include <vector>

namespace {

// Encodes byte by byte, a space as %20 and not as a plus sign, and ends each pair with an
// ampersand, the last one too: a field a with the value "x y" gives "a=x%20y&".
std::string FormEncoded(const std::map<std::string, std::string>& fields)
{
    std::string body;
    for (const auto& field : fields) {
        for (const std::string* text : {&field.first, &field.second}) {
            // Unsigned, because isalnum is undefined for negative values and %02X would print a
            // sign-extended byte with more than two digits.
            for (unsigned char c : *text) {
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                    body += static_cast<char>(c);
                } else {
                    char hex[4];
                    snprintf(hex, sizeof hex, "%%%02X", c);
                    body += hex;
                }
            }
            // Compares addresses, not text, so a field whose value equals its name is still
            // written correctly.
            body += text == &field.first ? "=" : "&";
        }
    }
    return body;
}

// A read error ends the loop like the end of the body does, so the caller gets whatever arrived
// before it.
std::string ReadBody(http_t* http)
{
    std::string body;
    std::vector<char> buffer(8192);
    ssize_t got = 0;
    while ((got = httpRead2(http, buffer.data(), buffer.size())) > 0) {
        body.append(buffer.data(), static_cast<size_t>(got));
    }
    return body;
}

}  // namespace

void WebClient::SetCredentials(const std::string& user, const std::string& password)
{
    // Basic authentication splits at the first colon, so the user name must not contain one. The
    // buffer takes up to 765 bytes of this text, which encode to 1020 characters.
    const std::string plain = user + ":" + password;
    char encoded[1024];
    httpEncode64_2(encoded, sizeof encoded, plain.c_str(), static_cast<int>(plain.size()));
    m_authorization = std::string("Basic ") + encoded;
}

// A null form means GET, otherwise POST. If connecting or sending fails, the page comes back as
// constructed.
WebPage WebClient::Request(const std::string& path, const std::string* form) const
{
    WebPage page;
    http_t* http = httpConnect2(m_host.c_str(), m_port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) {
        return page;
    }
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_ACCEPT_LANGUAGE, "en");
    if (!m_authorization.empty()) {
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, m_authorization.c_str());
    }
    bool sent = false;
    if (form != nullptr) {
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
        // Set before httpPost, which sends the headers. A length of 0 would mean chunked encoding
        // to libcups, but a body from SubmitForm holds at least "session=&".
        httpSetLength(http, form->size());
        sent = httpPost(http, path.c_str()) == 0 && httpWrite2(http, form->data(), form->size()) >= 0;
    } else {
        sent = httpGet(http, path.c_str()) == 0;
    }
    if (sent) {
        http_status_t status = HTTP_STATUS_CONTINUE;
        // httpUpdate answers CONTINUE until the headers are complete; an error also ends the loop
        // and becomes the page's status.
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        page.status = status;
        page.body = ReadBody(http);
    }
    httpClose(http);
    return page;
}

WebPage WebClient::Get(const std::string& path) const
{
    return Request(path, nullptr);
}

WebPage WebClient::SubmitForm(const std::string& path, const std::map<std::string, std::string>& fields) const
{
    const WebPage form = Get(path);
    // Without the form page there is no token, so nothing is posted and the caller sees the failed
    // fetch.
    if (form.status != HTTP_STATUS_OK) {
        return form;
    }
    std::map<std::string, std::string> withToken = fields;
    // Replaces a session value passed in by the caller.
    withToken["session"] = FieldValue(form.body, "session");
    const std::string body = FormEncoded(withToken);
    return Request(path, &body);
}

// Finds the first field whose value attribute directly follows its name. The name is used as a
// regular expression, HTML entities stay encoded, and a missing field looks the same as an empty
// one.
std::string WebClient::FieldValue(const std::string& html, const std::string& name)
{
    const std::regex field("name=\"" + name + "\" value=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(html, match, field) ? match[1].str() : "";
}
