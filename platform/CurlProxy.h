// What every libcurl transfer of the programs shares: the one global set-up
// and the farm's proxy turned into libcurl's options. Used by HttpClient and
// CurlTunnel only.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "HttpClient.h"

// libcurl's global set-up is not thread-safe and must run once per process.
void InitCurlOnce();

// A plain host name or IP address (an IPv6 literal in brackets or not).
bool IsPlainHost(std::string_view host);
// The host as it stands in an address: an IPv6 literal gets brackets.
std::string BracketedHost(const std::string& host);

// When Basic credentials go to an HTTP proxy: with the first request, or only
// once the proxy has asked for them with a 407.
enum class ProxyAuthTiming { FirstRequest, AfterChallenge };

// Sets the proxy options of the transfer. An empty proxy is set explicitly,
// so that libcurl takes none from the environment. False with error set when
// the settings cannot be used (a SOCKS type without host, a host that is more
// than a host name).
bool SetCurlProxy(CURL* curl, const HttpProxySettings& proxy, ProxyAuthTiming timing, std::string& proxyText,
                  std::string& error);
