/*
 * Runs a private nginx for HTTPS tests and offers the loopback helpers the other servers use. The
 * constructor makes a temporary prefix folder and tries up to five starts. Each start picks a
 * fresh port, writes nginx.conf there and forks nginx in the foreground, then waits for the port
 * to accept. stop() ends and reaps the process, and the destructor then removes the folder. The
 * access log uses a custom one-line format that accessLog() parses back into requests.
 */
#include "tests/support/NginxServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

std::string testCertFile(const std::string& name)
{
    // SELKA_TEST_CERT_DIR is a compile-time macro naming the folder of test certificates.
    return std::string(SELKA_TEST_CERT_DIR) + "/" + name;
}

std::string testCaFile()
{
    return testCertFile("ca.pem");
}

int freeLoopbackPort()
{
    // Binding to port 0 lets the kernel pick a free port, which is read back and released; another
    // process may take it before it is used.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // On any failure 0 is returned.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool waitForLoopbackPort(int port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh socket is used on each attempt, since one whose connect failed is not reused.
        // The probe connection closes at once, and attempts repeat every 10 ms until the deadline.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

NginxServer::NginxServer(const std::string& root, const std::string& certificate,
                         const std::string& extraConfig)
{
    std::string pattern = (fs::temp_directory_path() / "selka-nginx-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // The loop stops once running() reports true; if all five attempts fail, the constructor still
    // returns and no exception is thrown.
    m_prefix = pattern;
    // Another test may take the port between probing and binding: try a few.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt)
        start(root, certificate, extraConfig);
}

NginxServer::~NginxServer()
{
    stop();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_prefix, ec);
}

std::string NginxServer::url(const std::string& path) const
{
    return "https://localhost:" + std::to_string(m_port) + path;
}

std::string NginxServer::errorLog() const
{
    // A missing file reads as an empty string.
    std::ifstream in(m_prefix + "/error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string NginxServer::accessLogText() const
{
    std::ifstream in(m_prefix + "/access.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<NginxRequest> NginxServer::accessLog(size_t atLeast) const
{
    // nginx writes a request's line once it has sent the last byte, which may be after the
    // client has read it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This rereads every 10 ms, for up to 5 s, until at least atLeast lines are present; with
    // atLeast 0 it returns at once.
    std::string text = accessLogText();
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < atLeast &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = accessLogText();
    }
    std::vector<NginxRequest> requests;
    std::istringstream lines(text);
    std::string line;
    // Each line follows the selka format. For example, GET /a.zip 206 "bytes=0-99" 100 350 gives
    // method GET, status 206, range bytes=0-99, 100 body bytes and 350 bytes in all. Lines that do
    // not parse are skipped.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        NginxRequest request;
        std::string range;
        fields >> request.method >> request.uri >> request.status >> std::quoted(range) >>
            request.bodyBytes >> request.bytes;
        if (!fields)
            continue;
        // nginx writes "-" for a request without a Range header, stored as empty.
        request.range = range == "-" ? std::string() : range;
        requests.push_back(request);
    }
    return requests;
}

void NginxServer::clearAccessLog() const
{
    // nginx keeps the file open and appends: cutting it to nothing starts it over.
    std::ofstream(m_prefix + "/access.log", std::ios::trunc);
}

bool NginxServer::start(const std::string& root, const std::string& certificate,
                        const std::string& extraConfig)
{
    // Each attempt takes a new port, so a retry does not hit a port already taken.
    m_port = freeLoopbackPort();
    // Truncated so that a retry overwrites the previous attempt's configuration.
    std::ofstream conf(m_prefix + "/nginx.conf", std::ios::trunc);
    // Started as root, nginx would hand its work to "nobody", which cannot read a test's
    // private folders; keep it as the user running the test.
    if (::geteuid() == 0)
        conf << "user root;\n";
    // daemon off keeps nginx in the forked process, so m_pid is its master. The pid file, logs and
    // temp folders all live under the prefix.
    conf
        << "worker_processes 1;\n"
        << "daemon off;\n"
        << "pid " << m_prefix << "/nginx.pid;\n"
        << "error_log " << m_prefix << "/error.log warn;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        // One line per request: what was asked for (the Range header) and what went out, for
        // tests that count the bytes a client fetched.
        << "  log_format selka '$request_method $uri $status \"$http_range\" $body_bytes_sent $bytes_sent';\n"
        << "  access_log " << m_prefix << "/access.log selka;\n"
        << "  client_body_temp_path " << m_prefix << "/body;\n"
        << "  proxy_temp_path " << m_prefix << "/proxy;\n"
        << "  fastcgi_temp_path " << m_prefix << "/fastcgi;\n"
        << "  uwsgi_temp_path " << m_prefix << "/uwsgi;\n"
        << "  scgi_temp_path " << m_prefix << "/scgi;\n"
        << "  types { text/html html; text/plain txt ver; application/zip zip; }\n"
        << "  default_type application/octet-stream;\n"
        << "  sendfile on;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << m_port << " ssl;\n"
        << "    server_name localhost;\n"
        << "    ssl_certificate " << testCertFile(certificate + ".pem") << ";\n"
        << "    ssl_certificate_key " << testCertFile(certificate + ".key")
        << ";\n"
        // Quoted: a test may serve from a folder with spaces in its name.
        << "    root \"" << root << "\";\n"
        << extraConfig << "\n"
        << "  }\n"
        << "}\n";
    // Closed so the file is complete on disk before nginx reads it.
    conf.close();

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    // In the child, execlp searches PATH. -e sends even startup errors to the prefix log, and 127
    // reports that neither exec worked.
    if (pid == 0) {
        const std::string prefix = m_prefix + "/";
        const std::string config = m_prefix + "/nginx.conf";
        ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", config.c_str(), "-e",
                 (m_prefix + "/error.log").c_str(), static_cast<char*>(nullptr));
        // Debian keeps nginx in sbin, which a plain user's PATH may lack.
        ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", config.c_str(), "-e",
                (m_prefix + "/error.log").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    // For up to 10 s, each round first checks whether nginx already exited, then probes the port
    // for 50 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Reaping an nginx that quit, for instance over a taken port, makes start return false so
        // the constructor can retry.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = -1; // ended at once: most likely the port was taken
            return false;
        }
        if (waitForLoopbackPort(m_port, 50))
            return true;
    }
    // At the deadline the process is stopped and reaped, so no stray nginx remains.
    stop();
    return false;
}

void NginxServer::stop()
{
    // Does nothing when no process runs, so the destructor can call it after a failed start.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}
