/*
 * Covers the UDP layer from address text to datagrams on loopback. Splitting and resolving are
 * checked by tables, without a socket; the fixture then opens two sockets and binds only the
 * server, whose address the client sends to. Receiving does not wait, so tests that expect data
 * poll for it a limited number of times.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/udp.h"

// The last colon counts, so "a:b:5" gives host "a:b". Without digits after it the text stays whole
// and the default port is used; a number out of range gives port 0, which udp_resolve() refuses.
TEST(Udp, PortSplitTable) {
  struct row {
    const char *text;
    const char *host;
    int port;
  } rows[] = {
      {"h:123x", "h", 123}, {"h:x1", "h:x1", 19800}, {"1.2.3.4", "1.2.3.4", 19800},
      {"a:b:5", "a:b", 5},  {"h:0", "h", 0},         {"h:-5", "h", 0},
      {"h:70000", "h", 0},  {"h:99999999999999999999", "h", 0},
  };
  for (const row &r : rows) {
    // The split shortens the host in place, so it needs a writable copy.
    char host[64];
    snprintf(host, sizeof host, "%s", r.text);
    EXPECT_EQ(udp_split_port(host, 19800), r.port) << r.text;
    EXPECT_STREQ(host, r.host) << r.text;
  }
}

TEST(Udp, ResolveTakesTheDefaultPortAndRefusesBadOnes) {
  udp_address a;
  ASSERT_EQ(udp_resolve(&a, "1.2.3.4", 19800), 1);
  EXPECT_EQ(a.len, 16);
  EXPECT_EQ(udp_address_port(&a), 19800);
  ASSERT_EQ(udp_resolve(&a, "127.0.0.1:123x", 19800), 1);
  EXPECT_EQ(udp_address_port(&a), 123);
  for (const char *bad : {"127.0.0.1:0", "127.0.0.1:-5", "127.0.0.1:70000", "", ":5", "h:x1"})
    EXPECT_EQ(udp_resolve(&a, bad, 19800), 0) << bad;
}

// Two sockets on loopback, one bound to a port of the system's choice.
struct udp_pair : ::testing::Test {
  int server = -1, client = -1;
  udp_address server_address;
  void SetUp() override {
    server = udp_open();
    client = udp_open();
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    ASSERT_EQ(udp_bind_loopback(server, &server_address), 1);
  }
  void TearDown() override {
    udp_close(server);
    udp_close(client);
  }
};

TEST_F(udp_pair, EmptyReceiveIsMinusOneWithNoErrorText) {
  uint8_t buffer[64];
  udp_address from;
  EXPECT_EQ(udp_receive_from(server, buffer, sizeof buffer, &from), -1);
  // A null text is what tells "nothing has arrived" from a real failure, as both return -1.
  EXPECT_EQ(udp_error_text(), nullptr);
}

TEST_F(udp_pair, LongDatagramIsCutAndSenderKnown) {
  uint8_t big[2000];
  for (int i = 0; i < 2000; i++)
    big[i] = (uint8_t)i;
  ASSERT_EQ(udp_send_to(client, big, sizeof big, &server_address), 2000);
  uint8_t buffer[1023];
  udp_address from;
  int n = -1;
  for (int tries = 0; tries < 1000 && n < 0; tries++)
    n = udp_receive_from(server, buffer, sizeof buffer, &from);
  // The result is the length after the cut, not the 2000 bytes sent.
  ASSERT_EQ(n, 1023);
  EXPECT_EQ(memcmp(buffer, big, 1023), 0);
  // The answer goes back to where the datagram came from.
  ASSERT_EQ(udp_send_to(server, "x", 1, &from), 1);
  udp_address back;
  n = -1;
  for (int tries = 0; tries < 1000 && n < 0; tries++)
    n = udp_receive_from(client, buffer, sizeof buffer, &back);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(udp_address_equal(&back, &server_address));
  // The client's port was given by the system on its first send, so the two addresses share the
  // host and differ in the port.
  EXPECT_FALSE(udp_address_equal(&back, &from));
}

TEST(Udp, SendOnAClosedSocketHasAText) {
  udp_address a;
  ASSERT_EQ(udp_resolve(&a, "127.0.0.1:9", 19800), 1);
  EXPECT_EQ(udp_send_to(-1, "x", 1, &a), -1);
  // The error goes by its Winsock name.
  EXPECT_STREQ(udp_error_text(), "WSAENOTSOCK");
}
