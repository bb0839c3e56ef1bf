#pragma once
// A PostgreSQL connection of its own that LISTENs on channels and waits for their notifications.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

struct pg_conn;

namespace kivd {

class PostgresListener {
 public:
  using Notified = std::function<void(std::string_view channel, std::string_view payload)>;

  // Connects to `uri` (postgresql://…) and LISTENs on `channels`; null when PostgreSQL cannot be
  // reached or refuses. Reaching the server and its answers have deadlines, unless the URI sets
  // its own.
  static std::unique_ptr<PostgresListener> open(const std::string& uri,
                                                std::initializer_list<const char*> channels);
  ~PostgresListener();
  PostgresListener(const PostgresListener&) = delete;
  PostgresListener& operator=(const PostgresListener&) = delete;

  // Waits at most `timeout` for notifications and hands each that came to `notified`, in order;
  // false once the connection is lost.
  bool wait(std::chrono::milliseconds timeout, const Notified& notified);

 private:
  explicit PostgresListener(pg_conn* connection) : connection_(connection) {}

  pg_conn* connection_;
};

}  // namespace kivd
