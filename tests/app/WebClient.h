#pragma once
// A web browser's requests to the application's pages, over HTTP on a local
// port: a page, and a form sent with the page's own CSRF token.

#include <map>
#include <string>

struct WebPage {
    int status = 0;  // HTTP status, 0 when the server could not be reached
    std::string body;
};

class WebClient {
public:
    WebClient(std::string host, int port) : m_host(std::move(host)), m_port(port) {}

    // Basic credentials sent with every request from here on.
    void SetCredentials(const std::string& user, const std::string& password);
    WebPage Get(const std::string& path) const;
    // Fetches the page, then posts the form with its "session" token added.
    WebPage SubmitForm(const std::string& path, const std::map<std::string, std::string>& fields) const;
    // The value of the form field "name" of a page; empty when there is none.
    static std::string FieldValue(const std::string& html, const std::string& name);

private:
    WebPage Request(const std::string& path, const std::string* form) const;

    std::string m_host;
    int m_port;
    std::string m_authorization;
};
