#pragma once
// Clients of kivd's event stream (GET /v1/events) for the load benchmark.
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kivd_bench {

using Clock = std::chrono::steady_clock;

// Many open, idle streams held by one thread: plain TLS connections whose bytes (keep-alive
// comments) are read and dropped, so the load client costs next to nothing per stream.
class IdleStreams {
 public:
  IdleStreams(int port, const std::string& ca_file, const std::string& token, int count);
  ~IdleStreams();
  IdleStreams(const IdleStreams&) = delete;
  IdleStreams& operator=(const IdleStreams&) = delete;

  // Streams the server has ended so far.
  int ended() const { return ended_; }

 private:
  void drain();

  SSL_CTX* tls_ = nullptr;
  std::vector<std::pair<int, SSL*>> streams_;
  int epoll_ = -1;
  int stop_ = -1;
  std::atomic<int> ended_{0};
  std::thread drainer_;
};

// One user's stream, read as events arrive: when did the message with a given client id come.
class RecipientStream {
 public:
  RecipientStream(int port, const std::string& ca_file, const std::string& token);
  ~RecipientStream();
  RecipientStream(const RecipientStream&) = delete;
  RecipientStream& operator=(const RecipientStream&) = delete;

  bool opened(std::chrono::seconds timeout);
  std::optional<Clock::time_point> wait_for(const std::string& client_message_id,
                                            std::chrono::milliseconds timeout);

 private:
  void receive(const char* data, std::size_t size);

  httplib::SSLClient client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 0;
  std::string pending_;
  std::unordered_map<std::string, Clock::time_point> arrived_;
  std::thread reader_;
};

}  // namespace kivd_bench
