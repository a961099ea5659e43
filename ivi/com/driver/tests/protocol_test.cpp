// The IVI driver's wire texts and reply rules: the identification scan, the
// HashCode, the error flags, hexadecimal board replies and the state decode.
#include <gtest/gtest.h>

#include <string>

#include "protocol/driver_commands.h"

namespace vandrel7300::protocol {
namespace {

// The table fixes which identification replies ScanIdentity accepts. The maker text must match
// exactly, and a model in lower case or with another prefix is refused. All four comma fields must
// be present and non-blank. The firmware revision ends at the first whitespace, so "1.05\n" yields
// "1.05" and "2.00 extra" yields "2.00".
TEST(ScanIdentity, Replies) {
  struct Case {
    std::string reply;
    bool ok;
    std::string model, firmware;
  } cases[] = {
      {"VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n", true, "RMC7330", "1.05"},
      {"VANDREL ELECTRONICS CORP.,RMC7310,x,2.00 extra", true, "RMC7310", "2.00"},
      // Fields longer than any fixed buffer scan all the same.
      {"VANDREL ELECTRONICS CORP.,RMC73" + std::string(200, 'A') + ",s," + std::string(40, '9'), true,
       "RMC73" + std::string(200, 'A'), std::string(40, '9')},
      {"VANDREL ELECTRONICS CORP.,XYZ7330,0012345,1.05", false, "", ""},  // another model
      {"VANDREL ELECTRONICS CORP.,rmc7330,0012345,1.05", false, "", ""},  // case-sensitive
      {"OTHER MAKER,RMC7330,0012345,1.05", false, "", ""},
      {"VANDREL ELECTRONICS CORP.,RMC7330,0012345", false, "", ""},   // no firmware field
      {"VANDREL ELECTRONICS CORP.,RMC7330,0012345,  ", false, "", ""},
      {"VANDREL ELECTRONICS CORP.,,0012345,1.05", false, "", ""},     // empty model
      {"VANDREL ELECTRONICS CORP.,RMC7330,,1.05", false, "", ""},     // empty second field
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto identity = ScanIdentity(c.reply);
    // ASSERT rather than EXPECT, so a wrong acceptance ends the test before the optional is read;
    // the continue skips the field checks for replies that are rightly refused.
    ASSERT_EQ(identity.has_value(), c.ok);
    if (!identity) continue;
    EXPECT_EQ(identity->model, c.model);
    EXPECT_EQ(identity->firmwareRevision, c.firmware);
  }
}

// Each set bit adds one "...;" text, lowest bit first: 5 has bits 0x1 and 0x4 and gives Header
// then Value; 0x1F lists all five flags; 0 and bits above 0x10, such as 0x20, add nothing.
TEST(ErrorFlags, Messages) {
  EXPECT_EQ(ErrorFlagsMessage(0), "");
  EXPECT_EQ(ErrorFlagsMessage(5), "Header error;Value error;");
  EXPECT_EQ(ErrorFlagsMessage(0x1F), "Header error;Argument error;Value error;Connection error;Communication error;");
  EXPECT_EQ(ErrorFlagsMessage(0x20), "");
}

// The channels a HashCode names, as "node.channel" texts; "unusable" when it is not a code.
std::string Named(std::string_view code) {
  // A code that does not parse gives "unusable", while a valid code that names nothing gives "",
  // so the tests can tell the two apart.
  const auto table = ParseHashCode(code);
  if (!table) return "unusable";
  std::string names;
  // Nodes run from 1 to kHashNodes and channels from 1 to 4, so names come out node by node in a
  // fixed order; the space after each name is part of every expected string.
  for (int node = 1; node <= kHashNodes; ++node)
    for (int channel = 1; channel <= 4; ++channel)
      if (HashNames(*table, node, channel)) names += std::to_string(node) + "." + std::to_string(channel) + " ";
  return names;
}

// Each hex digit stands for one node, highest bit first for channel 1. In "8C0F", 8 (1000) gives
// node 1 channel 1, C (1100) gives node 2 channels 1 and 2, 0 gives nothing and F gives all four
// channels of node 4. Dashes are skipped and lower case is read, but any other character, a space
// included, makes the code unusable.
TEST(HashCode, Codes) {
  EXPECT_EQ(Named("8C0F"), "1.1 2.1 2.2 4.1 4.2 4.3 4.4 ");
  EXPECT_EQ(Named("8-C-0-F"), "1.1 2.1 2.2 4.1 4.2 4.3 4.4 ");
  EXPECT_EQ(Named("8c0f"), "1.1 2.1 2.2 4.1 4.2 4.3 4.4 ");
  EXPECT_EQ(Named("8G"), "unusable");
  EXPECT_EQ(Named("8 C"), "unusable");
  EXPECT_EQ(Named(""), "");
  EXPECT_EQ(Named("---"), "");
  // Thirty-five zeros and then F is 36 digits, so the F lands on node 36, the last node.
  EXPECT_EQ(Named(std::string(35, '0') + "F"), "36.1 36.2 36.3 36.4 ");
  // One digit more than there are nodes: unusable, never written past the table.
  EXPECT_EQ(Named(std::string(36, '0') + "F"), "unusable");
  EXPECT_EQ(Named(std::string(100, 'F')), "unusable");
}

TEST(HashCode, FoundInDriverSetup) {
  // The code is everything after the first "HashCode:" up to the end of the setup text, spaces and
  // a second key included; an empty value still counts as found.
  EXPECT_EQ(HashCodeOf("Model=X;HashCode:8C0F"), "8C0F");
  EXPECT_EQ(HashCodeOf("HashCode:"), "");
  EXPECT_EQ(HashCodeOf("hashcode:8C0F"), std::nullopt);  // the key is case-sensitive
  EXPECT_EQ(HashCodeOf("HashCode:1 HashCode:2"), "1 HashCode:2");
}

TEST(HexReply, BoardWords) {
  // Leading blanks and a trailing newline are allowed around the hex digits. A reply that is not
  // wholly hex digits, such as "ERR 8", is refused, and so is an empty reply or one nine digits
  // long.
  EXPECT_EQ(ParseHexReply("22\n"), 0x22);
  EXPECT_EQ(ParseHexReply(" 0224"), 0x224);
  EXPECT_EQ(ParseHexReply("FFFF"), 0xFFFF);  // unsigned
  EXPECT_EQ(ParseHexReply("ab"), 0xAB);
  EXPECT_EQ(ParseHexReply("ERR 8"), std::nullopt);
  EXPECT_EQ(ParseHexReply("ERR"), std::nullopt);  // not the hex digit E
  EXPECT_EQ(ParseHexReply(""), std::nullopt);
  EXPECT_EQ(ParseHexReply("zz"), std::nullopt);
  EXPECT_EQ(ParseHexReply("123456789"), std::nullopt);
}

// The result depends on the board number, the state code and one status bit. For example, board 1
// reads 0x01 for state 0, 0x02 for state 1 and 0x04 for states 2 and 4. Board 33 reads 0x02 for
// state 0 and 0x20 for state 2, and it reports state 4 as true with no bits set, where board 2
// reports false. State 1001 reads 0x40 on board 34 and is false on board 1 even with all bits set.
// Unknown states such as 5 and -1 give nullopt.
TEST(DecodeState, Table) {
  struct Case {
    int32_t board;
    int channel;
    int32_t state;
    uint8_t status;
    std::optional<bool> in;
  } cases[] = {
      {17, 3, 1, 0x04, true},   {17, 3, 1, 0x02, false},  {17, 1, 0, 0xFF, false},
      {35, 1, 4, 0x80, true},   {35, 1, 4, 0x40, false},  {34, 1, 1001, 0x40, true},
      {1, 1, 1001, 0xFF, false}, {1, 1, 3, 0xFF, false},  {34, 1, 3, 0x10, true},
      {1, 1, 0, 0x01, true},    {1, 1, 1, 0x02, true},    {1, 1, 2, 0x04, true},
      {1, 1, 4, 0x04, true},    {1, 1, 4, 0x01, false},   {33, 1, 0, 0x02, true},
      {33, 1, 0, 0x01, false},  {33, 1, 1, 0x01, true},   {33, 1, 2, 0x20, true},
      {33, 1, 2, 0x04, false},  {33, 1, 4, 0x00, true},   {2, 1, 4, 0x00, false},
      {1, 1, 5, 0x00, std::nullopt}, {34, 1, -1, 0x00, std::nullopt},
  };
  for (const auto& c : cases) {
    // The status is cast to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "board " << c.board << " ch " << c.channel << " state " << c.state
                                    << " status " << int(c.status));
    EXPECT_EQ(DecodeState(c.board, c.channel, c.state, c.status), c.in);
  }
}

TEST(Texts, ValuesAsMessagesShowThem) {
  // Reals are printed with six decimals, and ChannelName builds "N<node>!C<channel>" from its two
  // numbers.
  EXPECT_EQ(RealText(10.0001), "10.000100");
  EXPECT_EQ(RealText(-1.5), "-1.500000");
  EXPECT_EQ(IntText(256), "256");
  EXPECT_EQ(ChannelName(36, 4), "N36!C4");
  EXPECT_EQ(BoardQuery(5), "[BOARD? 5");
  EXPECT_EQ(EepromWordQuery(2), "[EEPR? 2,2");
}

}  // namespace
}  // namespace vandrel7300::protocol
