/* Fetches one URL over HTTPS with libcurl and writes the body to standard output.
 *   fetch.exe URL CA-FILE
 * The CA file is the only trust anchor given: the fetch fails when the server's certificate
 * is not issued by it. Prints curl's version line (with its TLS back end) to standard error. */
#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

static size_t write_body(char* data, size_t size, size_t count, void* out)
{
    return fwrite(data, size, count, (FILE*)out) * size;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: fetch URL CA-FILE\n");
        return 2;
    }
    /* The body byte for byte, without line ends turned into CR LF. */
    _setmode(_fileno(stdout), _O_BINARY);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    fprintf(stderr, "%s\n", curl_version());
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info->ssl_version || !strstr(info->ssl_version, "Schannel") ||
        !(info->features & CURL_VERSION_LIBZ)) {
        fprintf(stderr, "fetch: this libcurl lacks Schannel or zlib\n");
        return 3;
    }
    CURL* curl = curl_easy_init();
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    curl_easy_setopt(curl, CURLOPT_CAINFO, argv[2]);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, stdout);
    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        fprintf(stderr, "fetch: %s (%d): %s\n", curl_easy_strerror(result), (int)result, error);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return result == CURLE_OK ? 0 : 1;
}
