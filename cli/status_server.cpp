#include "cli/status_server.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <httplib.h>

#include "cli/status_format.h"
#include "platform/listen_socket.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace cli {

namespace {
const char kMetricsType[] = "text/plain; version=0.0.4; charset=utf-8";
const char kPaths[] = "/metrics, /status, /healthz";
// Connections kept open wait at most this long for their next request, which bounds how long a stop
// waits for idle clients.
constexpr time_t kKeepAliveSeconds = 2;
constexpr time_t kReadSeconds = 5;
// Scrapers of a lab and a person's browser; more wait for a free thread.
constexpr std::size_t kThreads = 16;

void MethodNotAllowed(const httplib::Request&, httplib::Response& res)
{
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    res.set_content("only GET and HEAD are served\n", "text/plain");
}
}  // namespace

bool ParseListenAddress(const std::string& text, ListenAddress& address, std::string& error)
{
    ListenAddress parsed;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        const std::string::size_type close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen needs [ADDR:]PORT, with an IPv6 address in brackets: [::1]:9100, not '" + text + "'";
            return false;
        }
        parsed.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::string::size_type colon = text.rfind(':');
        if (colon != std::string::npos) {
            parsed.host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (parsed.host.empty() || parsed.host.find(':') != std::string::npos) {
                error = "--listen needs [ADDR:]PORT (an IPv6 address in brackets), not '" + text + "'";
                return false;
            }
        }
    }
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stoi(port) > 65535) {
        error = "--listen needs a port from 0 to 65535, not '" + port + "'";
        return false;
    }
    parsed.port = std::stoi(port);
    address = parsed;
    return true;
}

struct StatusServer::Impl {
    httplib::Server server;
    std::thread thread;
};

StatusServer::StatusServer(DiagnosticsManager& engine) : m_engine(engine) {}

StatusServer::~StatusServer() { Stop(); }

bool StatusServer::Start(const ListenAddress& address, std::string& error)
{
    Stop();
    std::unique_ptr<Impl> impl(new Impl);
    httplib::Server& s = impl->server;
    DiagnosticsManager& engine = m_engine;
    s.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    s.set_keep_alive_timeout(kKeepAliveSeconds);
    s.set_read_timeout(kReadSeconds, 0);
    s.set_write_timeout(kReadSeconds, 0);
    s.set_payload_max_length(4096);
    // The library's default shares the port with any other process that asks (SO_REUSEPORT), and on
    // Windows lets another take it (SO_REUSEADDR): a second run on the same port would then take the
    // scrapes. The port is held exclusively instead (platform/listen_socket.h); a socket that cannot
    // hold it so is not listened on.
    const std::shared_ptr<bool> exclusive = std::make_shared<bool>(true);
    s.set_socket_options([exclusive](socket_t sock) {
        if (!platform::HoldPortExclusively(static_cast<std::intptr_t>(sock))) *exclusive = false;
    });

    s.Get("/metrics", [&engine](const httplib::Request&, httplib::Response& res) {
        res.set_content(MetricsText(engine.GetStatusSnapshot()), kMetricsType);
    });
    s.Get("/status", [&engine](const httplib::Request&, httplib::Response& res) {
        res.set_content(StatusJson(engine.GetStatusSnapshot()) + "\n", "application/json");
    });
    s.Get("/healthz", [&engine](const httplib::Request&, httplib::Response& res) {
        const StatusSnapshot snapshot = engine.GetStatusSnapshot();
        res.status = snapshot.started ? 200 : 503;
        res.set_content((snapshot.started ? snapshot.readiness : std::string("STOPPED")) + "\n", "text/plain");
    });
    for (const char* path : {"/metrics", "/status", "/healthz"}) {
        s.Post(path, MethodNotAllowed);
        s.Put(path, MethodNotAllowed);
        s.Patch(path, MethodNotAllowed);
        s.Delete(path, MethodNotAllowed);
        s.Options(path, MethodNotAllowed);
    }
    // Errors (no such path, a request httplib refused) answer with their status and a line of text.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        std::string text = std::to_string(res.status) + (res.status == 404 ? " not found; served: " + std::string(kPaths)
                                                                             : std::string(" the request is refused")) + "\n";
        res.set_content(text, "text/plain");
    });

    int port = address.port;
    if (port == 0) port = s.bind_to_any_port(address.host);
    else if (!s.bind_to_port(address.host, port)) port = -1;
    if (port <= 0) {
        error = "cannot listen on " + address.host + ":" + std::to_string(address.port);
        return false;
    }
    m_port = port;
    impl->thread = std::thread([server = &impl->server] { server->listen_after_bind(); });
    // The library's stop does nothing until the server runs: wait for that, so a stop right after the
    // start is never lost (the server runs within a moment of its thread's start).
    for (int i = 0; i < 10000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!impl->server.is_running()) {
        impl->thread.detach();  // cannot be stopped; the process ends soon, with the error
        impl.release();
        error = "the status server on " + address.host + ":" + std::to_string(port) + " did not start";
        return false;
    }
    m_impl = std::move(impl);
    if (!*exclusive) {
        Stop();  // bound and listening, but not for this process alone: closed before it serves
        m_port = 0;
        error = "cannot listen on " + address.host + ":" + std::to_string(address.port) +
                ": the port cannot be held for this process alone";
        return false;
    }
    return true;
}

void StatusServer::Stop()
{
    if (!m_impl) return;
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
    m_impl.reset();
}

}  // namespace cli
}  // namespace VTL
