/*
 * Checks DNS message code on packets built byte by byte, then the whole query against a UDP server
 * on loopback. The small writers at the top serve both halves: reply_head lays down header and
 * question, put_answer appends records, and the cases shorten or vary the result. The tests that
 * start a server first fix the process ID through FakePid, because the query ID is its low 16
 * bits. Their handlers then echo that ID, change it or stay silent, which decides whether a reply
 * should count.
 */
#include "probe/dns_query.h"

#include <gtest/gtest.h>

#include "probe/dns_message.h"
#include "tests/fake_win/fake_win.h"
#include "tests/unit/probe/test_servers.h"

namespace qv {
namespace {

using testing::UdpExchange;
using testing::UdpTestServer;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// DNS integers are big-endian, so the high byte goes first: 0x8180 becomes 81 80. Bits above the
// low 16 are dropped.
void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void put_name(Bytes& out, std::string_view dotted) {
  std::size_t begin = 0;
  while (begin < dotted.size()) {
    std::size_t end = dotted.find('.', begin);
    // The last label has no dot after it and runs to the end of the text.
    if (end == std::string_view::npos) end = dotted.size();
    out.push_back(static_cast<std::uint8_t>(end - begin));
    out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(begin),
               dotted.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end + 1;
  }
  out.push_back(0);
}

// Header and the one question for www.example.com (its name at offset 12).
Bytes reply_head(unsigned id, unsigned answers, unsigned questions = 1) {
  Bytes out;
  put16(out, id);
  // Flags of an ordinary reply: response, recursion desired and available, error code 0.
  put16(out, 0x8180);
  // The count is only a header field; the question bytes are written below even when it is 0.
  put16(out, questions);
  put16(out, answers);
  put16(out, 0);
  put16(out, 0);
  put_name(out, "www.example.com");
  put16(out, 1);
  put16(out, 1);
  return out;
}

// One answer whose name is a pointer to the question's name.
void put_answer(Bytes& out, unsigned type, const Bytes& data) {
  // The two top bits of 0xC0 mark a pointer and the other 14 bits hold the offset, here 12.
  out.push_back(0xC0);
  out.push_back(0x0C);
  put16(out, type);
  put16(out, 1);
  // The time to live is 32 bits wide, sent as a high half of 0 and a low half of 300.
  put16(out, 0);
  put16(out, 300);
  // The length follows the data given, so a case can make an A record of a wrong size that is
  // still consistent in itself.
  put16(out, static_cast<unsigned>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

Bytes a_record(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- message bytes --------------------------------------------------------

TEST(DnsSkipName, EndsAtTheZeroByteOrAfterAPointer) {
  struct Case {
    Bytes packet;
    std::size_t pos;
    std::size_t expected;
  };
  // A label moves the position by its length plus one, a pointer by two bytes. In the fourth case
  // 0 + 4 + 3 + 1 gives 8, and the 0xAA behind the name is left alone. A length byte of 0x40 gives
  // 0 + 64 + 1 = 65, so callers must compare the result with the packet size before reading there.
  const std::vector<Case> cases = {
      {{0}, 0, 1},
      {{9, 9, 0xC0, 0x0C}, 2, 4},
      {{0xC1, 0xFF}, 0, 2},
      {{3, 'w', 'w', 'w', 2, 'c', 'n', 0, 0xAA}, 0, 8},
      {{1, 'a', 0xC0, 0x00}, 0, 4},
      {{0x40, 1, 2}, 0, 65},  // a length byte 0x40..0xBF is a length too
      {{5, 'a', 'b'}, 0, 6},  // runs past the end: returned as it is
      {{1, 2, 3}, 3, 3},
      {{1, 2, 3}, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dns_skip_name(c.packet.data(), c.packet.size(), c.pos), c.expected);
  }
}

TEST(DnsQueryBytes, HoldTheIdTheFlagsAndTheLabels) {
  // The explicit length keeps the zero bytes: 12 for the header, 15 for the name, 4 for type and
  // class. The literal is split after \x05 and \x03 because the letters b, a and c would otherwise
  // be read as more hex digits.
  const std::string expected(
      "\x23\x45\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
      "\x03www\x05"
      "baidu\x03"
      "com\x00"
      "\x00\x01\x00\x01",
      31);
  EXPECT_EQ(build_dns_query(0x2345, "www.baidu.com"), expected);
  // Empty labels from leading, doubled or trailing dots are dropped; a zero length byte among them
  // would end the name early.
  EXPECT_EQ(build_dns_query(0x2345, ".www..baidu.com."), expected);
}

TEST(DnsAnswer, TakesTheFirstARecordAmongTheAnswers) {
  struct Case {
    std::string what;
    Bytes reply;
    std::string address;
  };
  std::vector<Case> cases;
  {
    Bytes r = reply_head(1, 2);
    Bytes cname;
    put_name(cname, "www.a.shifen.com");
    put_answer(r, 5, cname);
    // The second answer's name points at the CNAME's data (offset 12 + 17 + 4 + 12).
    r.push_back(0xC0);
    // This comes to 45: header, question name, question type and class, then the 12 bytes before
    // the first answer's data.
    r.push_back(static_cast<std::uint8_t>(12 + 17 + 4 + 12));
    put16(r, 1);
    put16(r, 1);
    put16(r, 0);
    put16(r, 60);
    put16(r, 4);
    r.insert(r.end(), {110, 242, 68, 66});
    cases.push_back({"CNAME then A", r, "110.242.68.66"});
  }
  {
    Bytes r = reply_head(1, 2);
    put_answer(r, 28, Bytes(16, 0x20));
    put_answer(r, 28, Bytes(16, 0x21));
    cases.push_back({"only AAAA", r, ""});
  }
  cases.push_back({"no answers", reply_head(1, 0), ""});
  {
    Bytes r = reply_head(1, 1);
    put_answer(r, 1, a_record(1, 2, 3, 4));
    // The reply has 33 + 12 + 4 = 49 bytes. Cutting 8 leaves 41, which ends inside the time to
    // live, before the data length can be read.
    r.resize(r.size() - 8);
    cases.push_back({"cut inside the first answer", r, ""});
  }
  {
    Bytes r = reply_head(1, 1);
    put_answer(r, 1, a_record(1, 2, 3, 4));
    // The record still announces 4 data bytes, but 3 are left.
    r.pop_back();
    cases.push_back({"A data cut short", r, ""});
  }
  {
    Bytes r = reply_head(1, 2);
    put_answer(r, 1, Bytes{9, 9, 9, 9, 9, 9});
    put_answer(r, 1, a_record(5, 6, 7, 8));
    cases.push_back({"an A record of length 6 is passed over", r, "5.6.7.8"});
  }
  {
    Bytes r = reply_head(1, 1, /*questions=*/0);
    put_answer(r, 1, a_record(9, 8, 7, 6));
    cases.push_back({"one question is skipped whatever the count", r, "9.8.7.6"});
  }
  {
    Bytes r = reply_head(1, 1);
    put_name(r, "www.example.com");  // an uncompressed answer name
    put16(r, 1);
    put16(r, 1);
    put16(r, 0);
    put16(r, 60);
    put16(r, 4);
    r.insert(r.end(), {10, 0, 0, 7});
    cases.push_back({"uncompressed answer name", r, "10.0.0.7"});
  }
  {
    Bytes r = reply_head(1, 3);
    put_answer(r, 1, a_record(1, 1, 1, 1));
    cases.push_back({"answer count larger than the answers", r, "1.1.1.1"});
  }
  {
    // The loop over answers has to end with the bytes, not with the claimed count of 65535.
    Bytes r = reply_head(1, 0xFFFF);
    put_answer(r, 16, bytes_of("txt"));
    cases.push_back({"many answers claimed, none there", r, ""});
  }
  for (const auto& c : cases) EXPECT_EQ(dns_first_a_record(c.reply.data(), c.reply.size()), c.address) << c.what;
}

// --- on the wire ----------------------------------------------------------

struct FakePid {
  // Resets the shared fake state before setting the ID, so nothing from an earlier test remains;
  // the destructor clears it again for the next one.
  explicit FakePid(std::uint32_t pid) {
    fake::reset();
    fake::state().pid = pid;
  }
  ~FakePid() { fake::reset(); }
};

// Going through unsigned char matters where char is signed: 0xEF would otherwise widen to a
// negative number and spoil the high bits.
unsigned id_of(const std::string& datagram) {
  return datagram.size() < 2 ? 0u : (static_cast<unsigned char>(datagram[0]) << 8) | static_cast<unsigned char>(datagram[1]);
}

// The last address byte tells a test which of several replies was accepted.
Bytes answer_for(unsigned id, std::uint8_t last) {
  Bytes r = reply_head(id, 1);
  put_answer(r, 1, a_record(198, 51, 100, last));
  return r;
}

TEST(DnsQuery, SendsTheQueryAndReadsTheAnswer) {
  FakePid pid(0x00BEEF42);
  UdpTestServer server([](const UdpExchange& x) {
    send_datagram_to(x.socket, as_text(answer_for(id_of(x.datagram), 80)), x.from);
  });
  const DnsProbeResult result = dns_query_a_at("127.0.0.1", server.port(), "www.baidu.com", 2000);
  EXPECT_EQ(result.address, "198.51.100.80");
  EXPECT_TRUE(result.ok);
  EXPECT_GE(result.elapsed_ms, 0);
  EXPECT_LT(result.elapsed_ms, 2000);
  ASSERT_EQ(server.datagrams().size(), 1u);
  // The process ID 0x00BEEF42 appears as its low 16 bits, EF 42.
  EXPECT_EQ(server.datagrams()[0], std::string("\xEF\x42\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                                               "\x03www\x05"
                                               "baidu\x03"
                                               "com\x00\x00\x01\x00\x01",
                                               31));
}

TEST(DnsQuery, AReplyWithAnotherIdIsPassedOver) {
  FakePid pid(7);
  UdpTestServer server([](const UdpExchange& x) {
    // Three datagrams in order: a full answer with both ID bytes changed (0x0007 becomes 0x0106),
    // one too short to hold an ID, then the right one. Only the last may supply the address, so
    // neither earlier one may end the wait.
    send_datagram_to(x.socket, as_text(answer_for(id_of(x.datagram) ^ 0x0101, 1)), x.from);
    send_datagram_to(x.socket, "x", x.from);
    send_datagram_to(x.socket, as_text(answer_for(id_of(x.datagram), 2)), x.from);
  });
  const DnsProbeResult result = dns_query_a_at("127.0.0.1", server.port(), "www.baidu.com", 2000);
  EXPECT_EQ(result.address, "198.51.100.2");
  EXPECT_TRUE(result.ok);
}

TEST(DnsQuery, AnAnswerFromAnotherSenderDoesNotCount) {
  FakePid pid(7);
  // Declared before the server, so it is destroyed after the server whose handler uses it.
  Socket stranger = open_socket(false, SocketType::datagram);
  ASSERT_TRUE(bind_socket(stranger, testing::loopback_address("127.0.0.1")));
  UdpTestServer server([&stranger](const UdpExchange& x) {
    // The right ID, but from a port the query was not sent to.
    send_datagram_to(stranger, as_text(answer_for(id_of(x.datagram), 66)), x.from);
  });
  const auto start = std::chrono::steady_clock::now();
  const DnsProbeResult result = dns_query_a_at("127.0.0.1", server.port(), "www.baidu.com", 300);
  EXPECT_EQ(result, (DnsProbeResult{"", -1, false}));
  // The stray answer must not end the wait early; 50 ms below the limit is allowed for timer
  // error.
  EXPECT_GE(testing::ms_since(start), 250);
}

TEST(DnsQuery, ASilentResolverGivesNoAnswerAfterItsLimit) {
  FakePid pid(7);
  UdpTestServer server([](const UdpExchange&) {});
  const auto start = std::chrono::steady_clock::now();
  const DnsProbeResult result = dns_query_a_at("127.0.0.1", server.port(), "www.baidu.com", 300);
  const auto took = testing::ms_since(start);
  EXPECT_EQ(result, (DnsProbeResult{"", -1, false}));
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 2000);
  // One datagram means the query is not repeated while it waits.
  EXPECT_EQ(server.datagrams().size(), 1u);
}

TEST(DnsQuery, ShortRepliesAndRepliesWithoutAnARecord) {
  FakePid pid(0x1234);
  struct Case {
    std::string what;
    Bytes reply;
    bool timed;  // a real time comes back
  };
  // One byte short of the 12-byte header, though its ID matches the fixed process ID.
  Bytes eleven = reply_head(0x1234, 0);
  eleven.resize(11);
  Bytes aaaa = reply_head(0x1234, 1);
  put_answer(aaaa, 28, Bytes(16, 1));
  const std::vector<Case> cases = {
      {"11 bytes", eleven, false},
      {"only AAAA", aaaa, true},
      {"no answers", reply_head(0x1234, 0), true},
  };
  for (const auto& c : cases) {
    UdpTestServer server([&](const UdpExchange& x) { send_datagram_to(x.socket, as_text(c.reply), x.from); });
    const DnsProbeResult result = dns_query_a_at("127.0.0.1", server.port(), "www.baidu.com", 1000);
    EXPECT_EQ(result.address, "") << c.what;
    EXPECT_FALSE(result.ok) << c.what;
    // A reply with a complete header is timed even if it holds no address; a shorter one leaves
    // the time at -1, as silence does.
    if (c.timed) {
      EXPECT_GE(result.elapsed_ms, 0) << c.what;
    } else {
      EXPECT_EQ(result.elapsed_ms, -1) << c.what;
    }
  }
}

TEST(DnsQuery, AnUnresolvableResolverFailsAtOnce) {
  EXPECT_EQ(dns_query_a_at("", 53, "www.baidu.com", 1000), (DnsProbeResult{"", -1, false}));
}

}  // namespace
}  // namespace qv
