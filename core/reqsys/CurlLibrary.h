#pragma once
#include <curl/curl.h>
#include <openssl/types.h>

#include <string>

#include "common/FreeWith.h"

namespace quorvex {

// libcurl's entry points, loaded on the first call that needs the network:
// libcurl pulls some thirty libraries in (TLS, LDAP, Kerberos, SSH, IDN), and
// the commands that never leave the machine start without paying for them.
// The names follow libcurl's without the "curl_" prefix.
struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_reset)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    // From the libssl that libcurl brought in, for the callbacks that set the
    // trust of the TLS context libcurl hands them; nothing else of libssl is
    // used, so the program does not load it at start either.
    X509_STORE* (*SSL_CTX_get_cert_store)(const SSL_CTX*);
    void (*SSL_CTX_set1_cert_store)(SSL_CTX*, X509_STORE*);
};

// Loads and initialises libcurl once per process (it stays loaded until the
// process ends); nullptr when it cannot be loaded or initialised, and then on
// every later call too.
const CurlLibrary* curlLibrary();

// Why curlLibrary() gave nullptr; empty when it did not.
std::string curlLibraryError();

// Owners of handles made outside the connection pool, which only exist once
// libcurl is loaded.
inline void freeCurlEasy(CURL* handle) {
    curlLibrary()->easy_cleanup(handle);
}
inline void freeCurlList(curl_slist* list) {
    curlLibrary()->slist_free_all(list);
}
using CurlEasyPtr = FreedBy<CURL, freeCurlEasy>;
using CurlListPtr = FreedBy<curl_slist, freeCurlList>;

}  // namespace quorvex
