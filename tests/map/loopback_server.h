#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: each connection on a thread of its own, every
// request answered by a handler and recorded. Connections close after one answer.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::map::testing {

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
};

class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const std::string& path)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const;
    std::vector<std::string> userAgents() const;
    int peakInFlight() const { return peak_.load(); }

private:
    void serve(int fd);
    Handler handler_;
    int listen_ = -1, port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_, agents_;
    std::vector<std::thread> workers_;
    std::atomic<int> inFlight_{0}, peak_{0};
};

}  // namespace corvane::map::testing
