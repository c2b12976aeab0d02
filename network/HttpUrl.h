// A request URL built from a base and query parameters, so that callers never splice escaped
// text by hand: parameter values are escaped, names are taken as written.
#pragma once

#include <map>
#include <string>

class HttpUrl
{
public:
    HttpUrl() = default;
    explicit HttpUrl(const std::string& url) { setUrl(url); }

    // Trims blanks at both ends and keeps only the text before the first '?': a query written
    // into the string is dropped, parameters come from addParameter only.
    void setUrl(const std::string& url);
    // Replaces an earlier value of the same name.
    void addParameter(const std::string& name, const std::string& value);

    const std::string& base() const { return m_base; }
    // The base, then "?name=value&..." in name order when there are parameters.
    std::string fullUrl() const;

private:
    std::string m_base;
    std::map<std::string, std::string> m_parameters;
};
