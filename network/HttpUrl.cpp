/*
 * Keeps a base URL and a name-ordered parameter map, joined only when fullUrl is called.
 */
#include "network/HttpUrl.h"

#include "platform/AsciiText.h"

#include <curl/curl.h>

void HttpUrl::setUrl(const std::string& url)
{
    const std::string trimmed = platform::trimmed(url);
    m_base = trimmed.substr(0, trimmed.find('?'));
}

void HttpUrl::addParameter(const std::string& name, const std::string& value)
{
    m_parameters[name] = value;
}

std::string HttpUrl::fullUrl() const
{
    std::string url = m_base;
    char separator = '?';
    for (const auto& [name, value] : m_parameters) {
        url += separator;
        url += name;
        url += '=';
        // curl_escape needs no handle and no global initialisation.
        if (char* escaped = curl_escape(value.c_str(), static_cast<int>(value.size()))) {
            url += escaped;
            curl_free(escaped);
        }
        separator = '&';
    }
    return url;
}
