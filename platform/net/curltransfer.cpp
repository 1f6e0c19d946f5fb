#include "platform/net/curltransfer.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace pf {

namespace {

struct Collector {
  CurlTransfer::Result* result;
  const std::atomic<bool>* cancelled;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Collector*>(user)->result->body.append(data, size * count);
  return size * count;
}

std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Each response of a redirect chain starts with its status line; only the
// last response's headers and body are kept.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  CurlTransfer::Result* result = static_cast<Collector*>(user)->result;
  const std::string line(data, size * count);
  if (line.compare(0, 5, "HTTP/") == 0) {
    result->response.headers.clear();
    result->body.clear();
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos)
    result->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const std::atomic<bool>* cancelled = static_cast<Collector*>(user)->cancelled;
  return cancelled && cancelled->load() ? 1 : 0;
}

}  // namespace

void CurlTransfer::globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

URLError CurlTransfer::errorFor(int curlCode, const char* detail) {
  URLError error;
  switch (curlCode) {
    case CURLE_ABORTED_BY_CALLBACK: error.code = URLError::kCancelled; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: error.code = URLError::kBadURL; break;
    case CURLE_OPERATION_TIMEDOUT: error.code = URLError::kTimedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST: error.code = URLError::kCannotFindHost; break;
    case CURLE_COULDNT_CONNECT: error.code = URLError::kCannotConnectToHost; break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: error.code = URLError::kNetworkConnectionLost; break;
    default: error.code = URLError::kUnknown; break;
  }
  error.message = detail && *detail ? detail : curl_easy_strerror(static_cast<CURLcode>(curlCode));
  return error;
}

CurlTransfer::Result CurlTransfer::perform(const URLRequest& request, const std::atomic<bool>* cancelled) {
  globalInit();
  Result result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error.message = "could not create a transfer";
    return result;
  }
  Collector collector{&result, cancelled};
  char detail[CURL_ERROR_SIZE] = "";
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers)
    headers = curl_slist_append(headers, (header.first + ": " + header.second).c_str());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method == "GET" ? nullptr : request.method.c_str());
  if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000.0));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &collector);

  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    result.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.response.statusCode);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    result.response.url = effective ? effective : request.url;
  } else {
    result.body.clear();
    result.error = errorFor(code, detail);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace pf
