#include "platform/net/detail/easy_transfer.h"

#include "platform/base/stop_signal.h"
#include "platform/base/win_path.h"

#include <QByteArray>
#include <QUrl>

namespace platform::net::detail {

namespace {

constexpr long max_redirects = 10;
constexpr long low_speed_bytes_per_second = 1;
constexpr const char* user_agent = "modpack-installer/1.0";

// Collects the first setopt failure so that configuration reads as one list.
class Options {
public:
    explicit Options(CURL* handle) : handle_(handle) {}

    template <typename Value> Options& set(CURLoption option, Value value) {
        if (failure_ == CURLE_OK)
            failure_ = curl_easy_setopt(handle_, option, value);
        return *this;
    }

    CURLcode failure() const { return failure_; }

private:
    CURL* handle_;
    CURLcode failure_ = CURLE_OK;
};

qint64 non_negative_number(const QByteArray& text) {
    bool is_number = false;
    const qint64 value = text.toLongLong(&is_number);
    return is_number && value >= 0 ? value : -1;
}

struct ContentRange {
    qint64 first = -1;
    qint64 total = -1;
};

// "bytes FIRST-LAST/TOTAL", where TOTAL may be "*" when the server does not
// know it.
ContentRange parse_content_range(const QByteArray& value) {
    const QByteArray unit = "bytes ";
    if (!value.startsWith(unit))
        return {};
    const QByteArray range = value.mid(unit.size()).trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash <= 0 || slash < dash)
        return {};
    return {non_negative_number(range.left(dash)), non_negative_number(range.mid(slash + 1))};
}

// The last value of a header of the latest answer only: libcurl keeps a
// redirect's Content-Type when the final answer has none, its header store
// does not. Empty when the answer has none.
QByteArray header_value(CURL* handle, const char* name) {
    constexpr int latest_request = -1;
    curl_header* header = nullptr;
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, latest_request, &header) != CURLHE_OK)
        return {};
    if (header->amount > 1 && curl_easy_header(handle, name, header->amount - 1, CURLH_HEADER,
                                               latest_request, &header) != CURLHE_OK)
        return {};
    return QByteArray(header->value).trimmed();
}

// libcurl calls this many times a second while data flows, and at least once
// a second while it waits; any other value than 0 aborts the transfer.
int stop_when_asked(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return base::run_stop_signal().requested() ? 1 : 0;
}

// A return value other than size makes libcurl abort with CURLE_WRITE_ERROR.
std::size_t collect_body(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    Response& response = transfer.response;
    const std::size_t room = transfer.body_cap - static_cast<std::size_t>(response.body.size());
    if (size > room) {
        response.body.append(data, static_cast<qsizetype>(room));
        response.body_capped = true;
        transfer.stopped_early = true;
        return 0;
    }
    response.body.append(data, static_cast<qsizetype>(size));
    return size;
}

// Nothing may cross libcurl's C frames but the return value: the sink's
// failure waits in the transfer until libcurl has returned.
std::size_t stream_body(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (size == 0)
        return 0;
    if (!transfer.response_started) {
        read_response_info(transfer);
        transfer.response_started = true;
    }
    base::Result<Wanted> wanted = (*transfer.sink)(data, size, transfer.response);
    if (!wanted) {
        transfer.sink_failure = std::move(wanted).error();
        return 0;
    }
    if (*wanted == Wanted::enough) {
        transfer.stopped_early = true;
        return 0;
    }
    return size;
}

// A capped body is asked for as its first bytes only: a server that honours
// the range never sends more than the cap, however large the file behind the
// address, where one that ignores it is cut off past the cap, a piece of up to
// 16 KiB after it.
QByteArray first_bytes_range(std::size_t body_cap) {
    return QByteArray("0-").append(QByteArray::number(static_cast<qulonglong>(body_cap) - 1));
}

QByteArray range_of(const Transfer& transfer) {
    QByteArray range = QByteArray::number(transfer.from_byte).append('-');
    if (transfer.to_byte >= 0)
        range.append(QByteArray::number(transfer.to_byte));
    return range;
}

// A link pasted from a chat or a document may hold blanks, quotes or letters
// beyond ASCII, which cannot stand in a request; what is already
// percent-encoded stays as it is.
QByteArray request_url(const QString& url) {
    return QUrl(url, QUrl::TolerantMode).toEncoded();
}

QByteArray ca_bundle_from_environment() {
    const QString bundle = qEnvironmentVariable("SSL_CERT_FILE");
    return bundle.isEmpty() ? QByteArray() : base::to_native(bundle).toLocal8Bit();
}

// libcurl itself could not be made ready: nothing the address had to do with.
base::Failure setup_failure(const QString& url, const QString& detail) {
    return {.kind = base::FailureKind::network_failure, .url = url, .detail = detail};
}

base::Result<void> configure(Transfer& transfer, Method method) {
    const Limits request_limits = limits();
    Options options(transfer.handle.get());
    options.set(CURLOPT_URL, request_url(transfer.url).constData())
        .set(CURLOPT_ERRORBUFFER, transfer.error_buffer.data())
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_PROTOCOLS_STR, "https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
        .set(CURLOPT_FOLLOWLOCATION, 1L)
        .set(CURLOPT_MAXREDIRS, max_redirects)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_USERAGENT, user_agent)
        .set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_limits.connect_timeout.count()))
        .set(CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes_per_second)
        .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_limits.stall_timeout.count()))
        .set(CURLOPT_NOBODY, method == Method::head ? 1L : 0L)
        .set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer))
        .set(CURLOPT_WRITEFUNCTION, transfer.sink ? &stream_body : &collect_body)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &stop_when_asked);
    if (transfer.from_byte > 0 || transfer.to_byte >= 0)
        options.set(CURLOPT_RANGE, range_of(transfer).constData());
    if (method == Method::get && !transfer.sink && transfer.body_cap > 0)
        options.set(CURLOPT_RANGE, first_bytes_range(transfer.body_cap).constData());
    // Without one, the system's store: OpenSSL's default bundle on Linux, and
    // on Windows Schannel's, the only store it knows (libcurl is built there
    // with no bundle of its own).
    const QByteArray ca_bundle = ca_bundle_from_environment();
    if (!ca_bundle.isEmpty())
        options.set(CURLOPT_CAINFO, ca_bundle.constData());
    if (const CURLcode code = options.failure(); code != CURLE_OK)
        return setup_failure(transfer.url,
                             QStringLiteral("The request for %1 could not be set up: %2")
                                 .arg(transfer.url, QString::fromUtf8(curl_easy_strerror(code))));
    return {};
}

// What a player can be told about a request that failed.
base::FailureKind kind_of(CURLcode code) {
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return base::FailureKind::tls_refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return base::FailureKind::connection_failed;
    case CURLE_OPERATION_TIMEDOUT:
        return base::FailureKind::server_too_slow;
    case CURLE_TOO_MANY_REDIRECTS:
        return base::FailureKind::too_many_redirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return base::FailureKind::insecure_address;
    case CURLE_ABORTED_BY_CALLBACK:
        return base::FailureKind::cancelled;
    default:
        return base::FailureKind::network_failure;
    }
}

} // namespace

// curl_global_init is not thread-safe; a function-local static runs it once
// whichever thread asks first. There is deliberately no curl_global_cleanup:
// a worker may still be inside libcurl while the process exits.
base::Result<void> initialize_curl_once(const QString& url) {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        return setup_failure(url, QStringLiteral("libcurl could not be initialised for %1: %2")
                                      .arg(url, QString::fromUtf8(curl_easy_strerror(code))));
    return {};
}

base::Result<void> prepare(Transfer& transfer, Method method) {
    const QString& url = transfer.url;
    if (base::Result<void> initialized = initialize_curl_once(url); !initialized)
        return initialized;
    transfer.handle.reset(curl_easy_init());
    if (!transfer.handle)
        return setup_failure(url,
                             QStringLiteral("libcurl could not create a handle for %1").arg(url));
    return configure(transfer, method);
}

void read_response_info(Transfer& transfer) {
    Response& response = transfer.response;
    curl_easy_getinfo(transfer.handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
    const char* effective_url = nullptr;
    curl_easy_getinfo(transfer.handle.get(), CURLINFO_EFFECTIVE_URL, &effective_url);
    response.effective_url = effective_url ? QString::fromUtf8(effective_url) : QString();
    CURL* handle = transfer.handle.get();
    response.content_type = QString::fromLatin1(header_value(handle, "Content-Type"));
    response.content_disposition = header_value(handle, "Content-Disposition");
    const QByteArray length = header_value(handle, "Content-Length");
    response.content_length = length.isEmpty() ? -1 : non_negative_number(length);
    const ContentRange range = parse_content_range(header_value(handle, "Content-Range"));
    response.range_first = range.first;
    response.range_total = range.total;
    response.accepts_ranges =
        header_value(handle, "Accept-Ranges").toLower().split(',').contains("bytes");
}

base::Result<void> outcome(CURLcode code, const Transfer& transfer) {
    if (transfer.sink_failure)
        return *transfer.sink_failure;
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped_early))
        return {};
    return describe_failure(code, transfer);
}

base::Failure describe_failure(CURLcode code, const Transfer& transfer) {
    const QString detail = transfer.error_buffer[0] != '\0'
                               ? QString::fromLocal8Bit(transfer.error_buffer.data())
                               : QString::fromUtf8(curl_easy_strerror(code));
    return {.kind = kind_of(code),
            .url = transfer.url,
            .number = static_cast<qint64>(code),
            .detail = QStringLiteral("The request for %1 failed: %2").arg(transfer.url, detail)};
}

// Failures of the connection rather than of the request: asking again later
// may get through. A refused certificate, a redirect loop or a refused
// address is the same next time.
bool is_transient_code(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

} // namespace platform::net::detail
