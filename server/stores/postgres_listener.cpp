#include "stores/postgres_listener.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace kivd {

std::unique_ptr<PostgresListener> PostgresListener::open(
    const std::string& uri, std::initializer_list<const char*> channels) {
  // Deadlines for reaching the server and for its answers, unless the URI sets its own.
  const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "keepalives_idle", "dbname",
                            nullptr};
  const char* values[] = {"10", "30000", "30", uri.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr) return nullptr;
  std::unique_ptr<PostgresListener> listener(new PostgresListener(connection));
  if (PQstatus(connection) != CONNECTION_OK) return nullptr;
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  // Every LISTEN in one round trip.
  std::string listen;
  for (const char* channel : channels) {
    char* name = PQescapeIdentifier(connection, channel, std::char_traits<char>::length(channel));
    if (name == nullptr) return nullptr;
    listen += std::string("LISTEN ") + name + ";";
    PQfreemem(name);
  }
  PGresult* result = PQexec(connection, listen.c_str());
  const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  if (!listening) return nullptr;
  return listener;
}

PostgresListener::~PostgresListener() { PQfinish(connection_); }

bool PostgresListener::wait(std::chrono::milliseconds timeout, const Notified& notified) {
  pollfd ready{PQsocket(connection_), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR) return false;
  if (PQconsumeInput(connection_) == 0) return false;
  // Each is handed on and freed at once; at most what one read brought in is waiting.
  while (PGnotify* notice = PQnotifies(connection_)) {
    const std::unique_ptr<PGnotify, decltype(&PQfreemem)> freed(notice, &PQfreemem);
    notified(notice->relname, notice->extra);
  }
  return PQstatus(connection_) == CONNECTION_OK;
}

}  // namespace kivd
