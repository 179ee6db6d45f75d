/*
 * Wraps the system's IPv4 datagram calls, keeping each address as the raw bytes of a sockaddr_in
 * that are copied in and out. The calls that resolve, open, send, receive or bind clear the shared
 * last_error first, and a failed socket call then stores its text, so read the text before making
 * another such call. A result of -1 without a text means that the call would have blocked or was
 * interrupted, and can simply be tried again.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Points at string literals, so nobody frees it; it is one variable for all threads and sockets.
static const char *last_error;

// The texts the client prints for a failed send or receive.
static const char *error_text_for(int e) {
  switch (e) {
  case EINTR:
  case EAGAIN:
#if EWOULDBLOCK != EAGAIN
  // Where both constants have the same value, a second case label would not compile.
  case EWOULDBLOCK:
#endif
    return nullptr;
  case EFAULT: return "WSAEFAULT";
  case EINVAL: return "WSAEINVAL";
  case EINPROGRESS: return "WSAEINPROGRESS";
  case ENOTSOCK:
  case EBADF: return "WSAENOTSOCK";
  case EMSGSIZE: return "WSAEMSGSIZE";
  case EOPNOTSUPP: return "WSAEOPNOTSUPP";
  case ENETDOWN:
  case ENETUNREACH: return "WSAENETDOWN";
  case ENETRESET: return "WSAENETRESET";
  case ECONNRESET:
  case ECONNREFUSED: return "WSAECONNRESET";
  case EISCONN: return "WSAEISCONN";
  case ESHUTDOWN:
  case EPIPE: return "WSAESHUTDOWN";
  case ETIMEDOUT: return "WSAETIMEDOUT";
  default: return "Programmer too lazy error";
  }
}

const char *udp_error_text() { return last_error; }

int udp_split_port(char *host, int default_port) {
  char *colon = strrchr(host, ':');
  if (!colon)
    return default_port;
  // Read as "%d" would, without its undefined overflow.
  char *end;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would look
  // like a bad port.
  errno = 0;
  long port = strtol(colon + 1, &end, 10);
  // No number after the colon, as in "host:", leaves the text whole.
  if (end == colon + 1)
    return default_port;
  *colon = 0;
  // The host is already cut by now, even for a refused port. "host:12ab" gives 12, while "host:0"
  // and "host:70000" give 0.
  return errno || port < 1 || port > 65535 ? 0 : (int)port;
}

int udp_resolve(udp_address *out, const char *text, int default_port) {
  last_error = nullptr;
  memset(out, 0, sizeof *out);
  out->len = sizeof(sockaddr_in);
  if (!text)
    return 0;
  // Works on a copy because udp_split_port cuts the text in place.
  char *host = strdup(text);
  if (!host)
    return 0;
  int port = udp_split_port(host, default_port);
  // The default port comes back from the split unchecked, so its range is tested here too. ":5000"
  // fails for its empty host.
  if (port < 1 || port > 65535 || !host[0]) {
    free(host);
    return 0;
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  int r = getaddrinfo(host, nullptr, &hints, &found);
  free(host);
  // A failed lookup returns 0 without setting an error text.
  if (r != 0 || !found)
    return 0;
  sockaddr_in a = {};
  memcpy(&a, found->ai_addr, sizeof a);
  freeaddrinfo(found);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  memcpy(out->addr, &a, sizeof a);
  return 1;
}

int udp_open() {
  last_error = nullptr;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    last_error = error_text_for(errno);
    return -1;
  }
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    // The text is taken before close, which may change errno.
    last_error = error_text_for(errno);
    close(s);
    return -1;
  }
  return s;
}

void udp_close(int socket) {
  // Accepts the -1 of a failed udp_open.
  if (socket >= 0)
    close(socket);
}

int udp_send_to(int socket, const void *bytes, int length, const udp_address *to) {
  last_error = nullptr;
  // MSG_NOSIGNAL makes a broken socket return EPIPE instead of raising SIGPIPE.
  ssize_t n = sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL, (const sockaddr *)to->addr,
                     (socklen_t)to->len);
  if (n < 0) {
    last_error = error_text_for(errno);
    return -1;
  }
  return (int)n;
}

int udp_receive_from(int socket, void *buffer, int size, udp_address *from) {
  last_error = nullptr;
  memset(from, 0, sizeof *from);
  // Goes in as the room in addr and comes back as the length of the sender's address.
  socklen_t len = sizeof from->addr;
  ssize_t n = recvfrom(socket, buffer, (size_t)size, 0, (sockaddr *)from->addr, &len);
  // 0 is not a failure: an empty datagram is valid.
  if (n < 0) {
    last_error = error_text_for(errno);
    return -1;
  }
  from->len = (int)len;
  return (int)n;
}

int udp_address_equal(const udp_address *a, const udp_address *b) {
  sockaddr_in x, y;
  memcpy(&x, a->addr, sizeof x);
  memcpy(&y, b->addr, sizeof y);
  // Compares fields rather than raw bytes, so the structure's padding cannot make equal addresses
  // differ.
  return x.sin_family == y.sin_family && x.sin_port == y.sin_port &&
         x.sin_addr.s_addr == y.sin_addr.s_addr;
}

int udp_address_port(const udp_address *a) {
  sockaddr_in x;
  memcpy(&x, a->addr, sizeof x);
  return ntohs(x.sin_port);
}

void udp_shutdown() {}

int udp_bind_loopback(int socket, udp_address *bound) {
  last_error = nullptr;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is still 0 here, which lets the system pick one; getsockname then reads back the
  // choice. bound is written only when both calls succeed.
  if (bind(socket, (const sockaddr *)&a, sizeof a) < 0 ||
      getsockname(socket, (sockaddr *)&a, &len) < 0) {
    last_error = error_text_for(errno);
    return 0;
  }
  memset(bound, 0, sizeof *bound);
  bound->len = sizeof a;
  memcpy(bound->addr, &a, sizeof a);
  return 1;
}
