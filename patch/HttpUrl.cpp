/*
 * Holds a base URL, trimmed of surrounding whitespace and cut before any '?', plus named
 * parameters; fullUrl appends them as ?name=value&name=value with each value escaped by libcurl.
 */
#include "patch/HttpUrl.h"

#include <curl/curl.h>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

void HttpUrl::setUrl(const std::string& url)
{
    size_t begin = 0;
    size_t end = url.size();
    while (begin < end && isBlank(url[begin]))
        ++begin;
    while (end > begin && isBlank(url[end - 1]))
        --end;
    std::string trimmed = url.substr(begin, end - begin);
    // With no '?', find gives npos and the whole trimmed text is kept.
    m_base = trimmed.substr(0, trimmed.find('?'));
}

void HttpUrl::addParameter(const std::string& name, const std::string& value)
{
    // A name added again replaces its earlier value.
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
