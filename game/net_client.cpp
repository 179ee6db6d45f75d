#include "game/net_client.h"

#include <cstdio>

#include "sim/race_state.h"

char net_server_address[SERVER_NAME_CAPACITY + 1];
int net_rider_info_changed;

int net_socket_open() { return race_client.online; }

int net_connection_state() { return 0; }

void net_connect(const char *server) {
  snprintf(net_server_address, sizeof net_server_address, "%s", server ? server : "");
}

void net_disconnect() {}

void net_request_disconnect() {}

int net_send_restart_request() { return 0; }
