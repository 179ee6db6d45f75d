// What the menus ask of the multiplayer client. The client itself comes
// later: until then no socket is ever open, so these only keep the server
// address the player chose and otherwise do nothing.
#pragma once
#include "core/settings.h"

// The address the next connection goes to.
extern char net_server_address[SERVER_NAME_CAPACITY + 1];

// Set when the bike, its graphics, the number or the name change: the
// server is told at the next chance.
extern int net_rider_info_changed;

// 1 while a socket is open.
int net_socket_open();
// The connection state (0 none, 11 racing).
int net_connection_state();
// Keeps the address; the connection would start at the next tick.
void net_connect(const char *server);
// Ends a connection before an offline start.
void net_disconnect();
// The "Disconnect" button: at once before the handshake, else an orderly goodbye.
void net_request_disconnect();
// 1 when the restart request went out.
int net_send_restart_request();
