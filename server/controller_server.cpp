/*
 * Empty bodies instead of pure virtuals let a derived controller override just what it needs;
 * destruction leaves `socket` open.
 */
#include "server/controller_server.h"

bool Controller_Server::has_network() const { return false; }
void Controller_Server::refreshDisplay(std::int32_t*, std::int32_t*) {}
void Controller_Server::restart() {}
void Controller_Server::step() {}
void Controller_Server::setOperatorCommand(std::uint32_t) {}
void Controller_Server::ensureNet(bool) {}
Controller_Server::~Controller_Server() = default;
