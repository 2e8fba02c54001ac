/*
 * Serves canned HTTP answers on the loopback interface and records what was asked. The constructor
 * starts an accept thread, which hands each connection to its own worker running serve(). Workers
 * append to the request and agent lists under mutex_, while the in-flight count and its peak are
 * atomics. The destructor waits for every worker before closing the listening socket.
 */
#include "tests/map/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace corvane::map::testing {

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            // The 50 ms timeout makes the loop recheck stopping_ even when nobody connects, so the
            // destructor's join can return.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    acceptor_.join();
    // Joined outside the lock, because serve() takes mutex_ itself and would deadlock. With the
    // acceptor already finished, no worker can be added after the swap.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listen_);
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::userAgents() const {
    std::lock_guard lock(mutex_);
    return agents_;
}

void LoopbackServer::serve(int fd) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "/a".
    const auto sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
    const std::string path = sp1 == std::string::npos || sp2 == std::string::npos ? "" : in.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string agent;
    if (auto at = in.find("User-Agent: "); at != std::string::npos) agent = in.substr(at + 12, in.find("\r\n", at) - at - 12);
    {
        // Both lists grow together, with an empty string for a missing agent, so equal indexes
        // describe the same request.
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        agents_.push_back(agent);
    }
    const int now = ++inFlight_;
    int peak = peak_.load();
    // A failed exchange reloads peak, so the loop ends once this count is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {}
    HttpReply reply = handler_(path);
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                      " X\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    out += "\r\n" + reply.body;
    // Lowered before the reply is sent, so a client's follow-up request never overlaps the one
    // just answered.
    --inFlight_;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace corvane::map::testing
