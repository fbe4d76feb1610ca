// StatusServer: the HTTP endpoint of vantrel run --listen. It serves the engine's status snapshot as
// /metrics (Prometheus text format), /status (JSON) and /healthz, on threads of its own: a request
// only takes a snapshot, which never waits for the engine's passes, so no client can hold the engine up.
//
// Threads: Start and Stop on one thread (the command's); requests on the server's pool.
#pragma once

#include <memory>
#include <string>

namespace VTL {

class DiagnosticsManager;

namespace cli {

struct ListenAddress {
    std::string host = "127.0.0.1";  // loopback unless an address is given
    int port = 0;                    // 0: any free port
};

// "[ADDR:]PORT": "9100", "0.0.0.0:9100", "[::1]:9100". False with a message.
bool ParseListenAddress(const std::string& text, ListenAddress& address, std::string& error);

class StatusServer {
public:
    explicit StatusServer(DiagnosticsManager& engine);
    ~StatusServer();  // stops it
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Binds the address and starts serving. False with a message when the address cannot be bound.
    bool Start(const ListenAddress& address, std::string& error);
    // The bound port (the chosen one when 0 was asked for).
    int Port() const { return m_port; }
    // Closes the listening socket and ends the open connections; returns when no request runs.
    void Stop();

private:
    struct Impl;
    DiagnosticsManager& m_engine;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

}  // namespace cli
}  // namespace VTL
