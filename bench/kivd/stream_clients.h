#pragma once
// Raw TLS clients of kivd for the load benchmark: event streams (GET /v1/events) and header
// floods.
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
// A server that refuses, stalls or dies is measured, not fatal: opening stops after a run of
// failures or at the deadline, and opened() tells how many got their 200.
class IdleStreams {
 public:
  IdleStreams(int port, const std::string& ca_file, const std::string& token, int count,
              std::chrono::seconds deadline = std::chrono::seconds(180));
  ~IdleStreams();
  IdleStreams(const IdleStreams&) = delete;
  IdleStreams& operator=(const IdleStreams&) = delete;

  int opened() const { return static_cast<int>(streams_.size()); }
  int failed() const { return failed_; }
  // Why the first stream that did not open did not (empty when all opened).
  const std::string& first_failure() const { return first_failure_; }
  // Streams the server has ended since they opened.
  int ended() const { return ended_; }

 private:
  void drain();

  SSL_CTX* tls_ = nullptr;
  std::vector<std::pair<int, SSL*>> streams_;
  int epoll_ = -1;
  int stop_ = -1;
  int failed_ = 0;
  std::string first_failure_;
  std::atomic<int> ended_{0};
  std::thread drainer_;
};

// Connections that send one request head of endless header lines ("X-a: bbbb...") as fast as the
// server reads them, each for at most `seconds` and `byte_cap` bytes. A connection the server
// cuts is opened again after a short pause, so the pressure stays on for the whole time.
class HeaderFlood {
 public:
  HeaderFlood(int port, const std::string& ca_file, int connections, double seconds,
              long long byte_cap);
  ~HeaderFlood();  // stops the senders
  HeaderFlood(const HeaderFlood&) = delete;
  HeaderFlood& operator=(const HeaderFlood&) = delete;

  long long bytes_sent() const { return sent_; }
  int connections_opened() const { return opened_; }

 private:
  void send(Clock::time_point until, long long byte_cap);

  SSL_CTX* tls_ = nullptr;
  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::atomic<int> opened_{0};
  std::vector<std::thread> senders_;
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
