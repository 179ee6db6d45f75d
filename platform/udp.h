// Non-blocking IPv4 datagram sockets for the multiplayer client: address
// lookup with a default port, one datagram per send and receive, and a short
// text for the last failure. Nothing here knows the game's messages.
#pragma once
#include <cstdint>

// Zero-filled before use; len is 16 for an IPv4 address.
struct udp_address {
  int len;
  uint8_t addr[32]; // a sockaddr_in at the front
};

// "host" or "host:port" (the part after the last colon, read as "%d", is the
// port when it reads; otherwise the whole text is the host). Ports outside
// 1..65535 are refused. The first IPv4 address found is kept. 1 or 0.
int udp_resolve(udp_address *out, const char *text, int default_port);

// The port part of udp_resolve: cuts host at the colon when the text after
// it is a number and returns that number, 0 when it is outside 1..65535;
// otherwise host stays whole and the default comes back.
int udp_split_port(char *host, int default_port);

// An unbound non-blocking IPv4 datagram socket, or -1.
int udp_open();
void udp_close(int socket);

// Bytes sent, or -1.
int udp_send_to(int socket, const void *bytes, int length, const udp_address *to);
// One waiting datagram, at most size bytes (the rest is cut off), with its
// sender; -1 and no error text when nothing waits.
int udp_receive_from(int socket, void *buffer, int size, udp_address *from);

// Same family, address and port.
int udp_address_equal(const udp_address *a, const udp_address *b);
// The IPv4 port of a resolved address (host order).
int udp_address_port(const udp_address *a);

// The text of the last failure; null when the last call left none.
const char *udp_error_text();

// Nothing to stop on this system; kept so the shutdown has one call to make.
void udp_shutdown();

// Binds to 127.0.0.1 on a port the system picks and gives that address; 1 or
// 0. Servers of the tests and tools listen this way; the client never binds.
int udp_bind_loopback(int socket, udp_address *bound);
