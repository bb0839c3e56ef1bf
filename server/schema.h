#pragma once

namespace kivd {

class Connection;

// Applies every migration newer than the file's user_version, each in its own transaction.
void migrate(Connection& connection);

}  // namespace kivd
