/*
 * Performs one HTTP exchange over WinHTTP, blocking the caller until the body has been read or
 * something fails. perform opens session, connection and request in that order, sends, reads
 * status and headers, then hands the body piece by piece to the caller's sink. Failures leave as
 * http_error, with a French message that describe builds from the WinHTTP code and from the
 * certificate flags on_status stored beforehand. Two bounds run through it all: a time-out for
 * each wait and one deadline for the whole, recomputed before each blocking step.
 */
#include "platform/http_exchange.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "common/url.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace tavelin::platform::http_exchange {

using win32::internet_handle;
using win32::narrow;
using win32::wide;

namespace {

constexpr DWORD READ_CHUNK = 64 * 1024;

// What WinHTTP reports about a refused certificate, through the request's
// status callback, before the request fails.
struct secure_failure {
    // Stays 0 unless the callback ran; certificate_problem then falls through to its last, general
    // text.
    DWORD flags = 0;
};

// The context is the address of perform's own secure_failure, set on the request before it is
// sent.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info && length >= sizeof(DWORD))
        reinterpret_cast<secure_failure*>(context)->flags = *static_cast<DWORD*>(info);
}

// Several flags can be set at once and the first match here wins: an unknown authority on an
// expired certificate is reported as the unknown authority.
std::string certificate_problem(DWORD flags) {
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "autorité de certification inconnue";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return "le certificat ne porte pas ce nom d'hôte";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return "certificat expiré ou pas encore valide";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "certificat révoqué";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return "certificat invalide";
    return "vérification impossible";
}

// WinHTTP's own codes have their texts in winhttp.dll, hence the module handle beside the system's
// table. The code is given in either case, so a message without text still identifies the error.
std::string system_text(DWORD code) {
    win32::local_memory<wchar_t> buffer;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(buffer.receive()), 0,
                             nullptr);
    std::string text = n ? std::string(common::trim(narrow(std::wstring_view(buffer.get(), n)))) : std::string();
    return text.empty() ? "code " + std::to_string(code) : text + ", code " + std::to_string(code);
}

bool is_timeout(DWORD code) {
    return code == ERROR_WINHTTP_TIMEOUT || code == ERROR_TIMEOUT || code == WSAETIMEDOUT;  // the last one: Wine
}

// The same time-out code can come from either bound, so the clock decides. With a 30 s time-out
// and 5 s left, the wait was set to 5 s: its expiry is told as the deadline, not as 30 s without
// an answer.
std::string describe(DWORD code, const common::url_parts& u, const limits& bounds, const secure_failure& secure) {
    std::string where = u.host + ":" + std::to_string(u.port);
    // A wait cut short by the deadline may end a few milliseconds before it.
    if (is_timeout(code) && std::chrono::steady_clock::now() + std::chrono::milliseconds(100) >= bounds.deadline)
        return deadline_text(u, bounds.deadline_s);
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
        case ERROR_TIMEOUT:
        case WSAETIMEDOUT: return timeout_text(u, bounds.timeout_s);
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "nom d'hôte introuvable : " + u.host;
        case ERROR_WINHTTP_CANNOT_CONNECT: return "connexion impossible à " + where + " (" + system_text(code) + ")";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
            return "certificat du serveur " + u.host + " refusé (" + certificate_problem(secure.flags) + ")";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return "échec de la connexion sécurisée à " + where +
                   " (certificat refusé ou négociation TLS impossible, " + system_text(code) + ")";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "connexion interrompue par " + where + " (" + system_text(code) + ")";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "réponse invalide de " + where;
        default: return "erreur réseau avec " + where + " (" + system_text(code) + ")";
    }
}

// Sizes are in bytes. For "OK" the first call fails and asks for 6 bytes, the null included; the
// second succeeds and sets size to 4, so the text is cut to 2 characters. A header the answer
// lacks gives another error than the insufficient buffer, hence nullopt.
std::optional<std::wstring> query_text(HINTERNET request, DWORD info) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    return text;
}

}  // namespace

// WinHTTP takes the URL's pieces, not the URL.
answer perform(const std::string& /*url*/, const common::url_parts& u, const http_headers& headers,
               const std::string_view* post_body, const limits& bounds, body_sink& sink) {
    // Declared before the handles so that it is destroyed after them: the request holds its
    // address until it closes.
    secure_failure secure;
    // Callers pass GetLastError() directly, so the code is read before any other call can change
    // it. The flags are captured by reference and seen as they are at the time of failure.
    auto fail = [&](DWORD code) -> http_error { return http_error(describe(code, u, bounds, secure)); };

    std::wstring header_block;
    for (const auto& [name, value] : headers) {
        header_block += wide(name + ": " + value + "\r\n");
    }

    // No user agent of our own: the caller names the headers it wants. The
    // machine itself is never reached through a proxy; other hosts use the
    // system's proxy settings.
    bool loopback = common::is_loopback_host(u.host);
    HINTERNET opened = WinHttpOpen(nullptr, loopback ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // Systems older than Windows 8.1 know no automatic proxy.
    if (!opened && !loopback)
        opened = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    internet_handle session(opened);
    if (!session) throw fail(GetLastError());
    // The time-out bounds name resolution, the connection, each send and
    // each wait for data; before each of them it is shortened to what is left
    // before the deadline, which bounds the whole exchange.
    const int ms = bounds.timeout_s * 1000;
    // With a 30 s time-out, a deadline 45 s away gives 30000 and one 12 s away gives 12000. Less
    // than a millisecond left counts as 0 and throws, which also keeps 0 from reaching WinHTTP,
    // where it means waiting without limit.
    auto wait_ms = [&]() -> int {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bounds.deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) throw http_error(deadline_text(u, bounds.deadline_s));
        return left.count() < ms ? static_cast<int>(left.count()) : ms;
    };
    int first = wait_ms();
    WinHttpSetTimeouts(session.get(), first, first, first, first);

    internet_handle connection(WinHttpConnect(session.get(), wide(u.host).c_str(), static_cast<INTERNET_PORT>(u.port), 0));
    if (!connection) throw fail(GetLastError());
    internet_handle request(WinHttpOpenRequest(connection.get(), post_body ? L"POST" : L"GET", wide(u.target).c_str(),
                                               nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               u.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (!request) throw fail(GetLastError());
    // The wait for the answer's headers has a time-out of its own (90 s by
    // default); it follows ours too.
    auto bound_next_wait = [&] {
        int wait = wait_ms();
        WinHttpSetTimeouts(request.get(), wait, wait, wait, wait);
        DWORD response_ms = static_cast<DWORD>(wait);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
    };
    bound_next_wait();
    // A redirect comes back as an ordinary answer, with its status and location, for the caller to
    // judge.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(request.get(), on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

    // The whole body goes with the send call, so its length is given twice, as the data at hand
    // and as the total. An empty body is still a POST: the method depends on the pointer, not on
    // the size.
    DWORD body_size = post_body ? static_cast<DWORD>(post_body->size()) : 0;
    LPVOID body_data = post_body && body_size ? const_cast<char*>(post_body->data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(request.get(), header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
                            header_block.empty() ? 0 : static_cast<DWORD>(-1), body_data, body_size, body_size, 0))
        throw fail(GetLastError());
    bound_next_wait();
    if (!WinHttpReceiveResponse(request.get(), nullptr)) throw fail(GetLastError());

    answer a;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        throw fail(GetLastError());
    a.response.status = static_cast<int>(status);
    auto reason = query_text(request.get(), WINHTTP_QUERY_STATUS_TEXT);
    a.response.reason = reason && !reason->empty() ? narrow(*reason) : common::standard_reason(a.response.status);
    if (auto location = query_text(request.get(), WINHTTP_QUERY_LOCATION)) a.location = narrow(*location);

    // The announced length, when there is one: a body beyond the cap is not
    // read at all, and one that ends short fails below.
    std::optional<std::uint64_t> announced;
    if (auto length = query_text(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
        std::string digits(common::trim(narrow(*length)));
        // Nineteen digits always fit in 64 bits, so stoull cannot overflow. Anything else counts
        // as no announced length.
        if (!digits.empty() && digits.size() <= 19 && digits.find_first_not_of("0123456789") == std::string::npos)
            announced = std::stoull(digits);
    }
    // A cap of 0 means no limit here; a body of exactly the cap passes.
    if (sink.cap() && announced && *announced > sink.cap()) throw http_error(too_large_text(u, sink.cap()));

    std::string chunk;
    while (true) {
        DWORD available = 0;
        // Renewed on every round, so a server that sends a few bytes at a time cannot stretch the
        // exchange past the deadline.
        bound_next_wait();
        if (!WinHttpQueryDataAvailable(request.get(), &available)) throw fail(GetLastError());
        if (available == 0) break;
        // With 100000 bytes available, this round reads at most 65536 and the rest waits for later
        // rounds.
        chunk.resize(available < READ_CHUNK ? available : READ_CHUNK);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read)) throw fail(GetLastError());
        if (read == 0) break;
        // The view points into chunk, which the next round overwrites: the sink must copy what it
        // keeps.
        if (!sink.take(a.response.status, std::string_view(chunk.data(), read))) throw http_error(sink.failure());
    }
    // WinHTTP ends the body quietly when the connection closes early.
    if (std::string cut = sink.shortfall(announced); !cut.empty()) throw http_error(cut);
    return a;
}

}  // namespace tavelin::platform::http_exchange
