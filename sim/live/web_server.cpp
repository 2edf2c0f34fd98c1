/*
 * Serves the pad page over HTTP and hands the customer's commands to the simulator loop, without
 * touching the pad itself. The handlers run on the server's threads and meet the loop at the
 * LiveBoard: /state reads its picture, while /command posts a line and waits on the future that
 * the loop fulfils. start() sets up the handlers and binds before its thread begins to listen, and
 * stop() ends the listening and joins that thread.
 */
#include "live/web_server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/test_cards.h"

namespace sim {

// The board is held by reference and must outlive the server. The handlers and the thread refer to
// this object, so the thread has to be joined before it is destroyed.
struct WebServer::Impl {
    LiveBoard& board;
    std::string cardsJson;
    bool loopback = true;  // bound to a loopback address
    httplib::Server server;
    std::thread thread;
};

namespace {

// Limits how long a /command request waits for the loop to take its turn.
const auto kCommandWait = std::chrono::seconds(5);

std::string CardsJson(const Scenario& scenario) {
    std::string out = "[";
    for (const NamedCard& card : ScenarioTestCards(scenario)) {
        if (out.size() > 1) out += ",";
        out += "{\"name\":" + JsonString(card.name) + ",\"about\":" + JsonString(card.about) +
               ",\"chip\":" + (card.chip ? "true" : "false") + "}";
    }
    return out + "]";
}

bool IsLoopbackName(const std::string& host) {
    // An IPv6 address comes bare from start()'s host argument but in brackets from a Host header,
    // hence both spellings.
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

// The host name of a Host header ("127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "[::1]").
std::string HostName(const std::string& header) {
    const size_t colon = header.rfind(':');
    // A ']' after the last colon means that colon belongs to the address: "[::1]" has no port and
    // is returned whole.
    if (colon == std::string::npos || header.find(']', colon) != std::string::npos) return header;
    return header.substr(0, colon);
}

// Only the page itself plays the customer: a request with an Origin must come from the page's
// own address, and on loopback the address must be a loopback name (a name of another site
// that resolves to 127.0.0.1 does not pass).
bool Allowed(const httplib::Request& req, bool loopback) {
    const std::string host = req.get_header_value("Host");
    if (loopback && !host.empty() && !IsLoopbackName(HostName(host))) return false;
    // The Host value keeps its port here, so a page served from another port of the same machine
    // is refused as well. A request without an Origin passes this test.
    return !req.has_header("Origin") || req.get_header_value("Origin") == "http://" + host;
}

}  // namespace

WebServer::WebServer(LiveBoard& board, const Scenario& scenario)
    : impl_(new Impl{board, CardsJson(scenario), {}, {}, {}}) {}

WebServer::~WebServer() {
    stop();
}

bool WebServer::start(const std::string& host, int port, std::string* why) {
    Impl& impl = *impl_;
    impl.loopback = IsLoopbackName(host);
    // Runs ahead of the routes below: Unhandled lets the request go on to its route, Handled sends
    // the 403 as it stands.
    impl.server.set_pre_routing_handler(
        [&impl](const httplib::Request& req, httplib::Response& res) {
            if (Allowed(req, impl.loopback)) return httplib::Server::HandlerResponse::Unhandled;
            res.status = 403;
            res.set_content("{\"ok\":false,\"reply\":\"error: not from the page\"}",
                            "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
    impl.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(kPinPadPage, "text/html; charset=utf-8");
    });
    impl.server.Get("/state", [&impl](const httplib::Request& req, httplib::Response& res) {
        uint64_t since = 0;
        // A missing or non-numeric since counts as 0.
        if (req.has_param("since"))
            since = std::strtoull(req.get_param_value("since").c_str(), nullptr, 10);
        res.set_header("Cache-Control", "no-store");
        res.set_content(impl.board.stateJson(since), "application/json");
    });
    impl.server.Get("/cards", [&impl](const httplib::Request&, httplib::Response& res) {
        res.set_content(impl.cardsJson, "application/json");
    });
    impl.server.Post("/command", [&impl](const httplib::Request& req, httplib::Response& res) {
        std::string line = req.body;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Line ends at the end of the body were stripped above, so a line feed found here
        // separates two commands.
        if (line.find('\n') != std::string::npos) {
            res.status = 400;
            res.set_content("{\"ok\":false,\"reply\":\"error: one command a request\"}",
                            "application/json");
            return;
        }
        std::future<LiveResult> result = impl.board.post(line);
        // Giving up does not withdraw the command: it was posted, and the loop may still carry it
        // out after the 503.
        if (result.wait_for(kCommandWait) != std::future_status::ready) {
            res.status = 503;
            res.set_content("{\"ok\":false,\"reply\":\"error: the simulator is busy\"}",
                            "application/json");
            return;
        }
        // A command the pad side refused is still a normal HTTP answer, with "ok" false and the
        // reason in "reply".
        const LiveResult r = result.get();
        res.set_content(std::string("{\"ok\":") + (r.ok ? "true" : "false") +
                            ",\"reply\":" + JsonString(r.reply) + "}",
                        "application/json");
    });
    // Binding on the caller's thread makes the port, or the failure, known before start() returns.
    // Port 0 gives the port the system chose; 8080 gives 8080, or -1 when it is taken.
    port_ = port == 0                              ? impl.server.bind_to_any_port(host)
            : impl.server.bind_to_port(host, port) ? port
                                                   : -1;
    if (port_ <= 0) {
        *why = "cannot listen on " + host + ":" + std::to_string(port);
        return false;
    }
    // listen_after_bind() blocks until the server is stopped, hence a thread of its own.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    return true;
}

void WebServer::stop() {
    if (!impl_) return;
    impl_->server.stop();
    // After a join the thread is no longer joinable, so the destructor may call stop() again after
    // the main program has done so.
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace sim
