// The page of pinpad-sim --web: the PIN pad as a person sees it, served over HTTP (cpp-httplib)
// on loopback unless told otherwise.
//
//   GET  /                  the page (plain HTML, CSS and JavaScript, built into the program)
//   GET  /state?since=N     the pad's picture as JSON (live/live_board.h), log lines from N on
//   GET  /cards             the named test cards: [{"name","about","chip"}]
//   POST /command           one command line (live/live_commands.h) as the body; answers
//                           {"ok":true|false,"reply":"..."} once the pad has carried it out
//
// A request whose Origin is not the page's own address is refused (403), and so, on loopback,
// is one whose Host is not a loopback name: a page of another site in the person's browser
// cannot play the customer, not even through a name that resolves to 127.0.0.1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/scenario.h"
#include "live/live_board.h"

namespace sim {

class WebServer {
   public:
    WebServer(LiveBoard& board, const Scenario& scenario);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds `host`:`port` (port 0: any free port) and serves on a thread of its own. False with
    // *why when the address cannot be bound.
    bool start(const std::string& host, int port, std::string* why);
    int port() const { return port_; }
    void stop();

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// The page (made from live/pinpad.html by sim/CMakeLists.txt).
extern const char kPinPadPage[];

}  // namespace sim
