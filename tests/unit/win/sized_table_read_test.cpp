// Reading a sized system table: the size call, the data call, and the
// retries when the table grows in between.
#include "win/sized_table_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv {
namespace {

// A table whose size the test changes between calls: sizes[i] is what the
// table needs at call i (the last one stays).
struct GrowingTable {
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> buffer_sizes;  // the size of each call's buffer, 0 for the size call
  std::uint32_t failure = kTableCallOk;     // answered to data calls instead, when set

  std::uint32_t call(void* buffer, std::uint32_t& size) {
    const std::size_t i = buffer_sizes.size();
    const std::uint32_t needed = sizes[i < sizes.size() ? i : sizes.size() - 1];
    buffer_sizes.push_back(buffer ? size : 0);
    if (!buffer || size < needed) {
      size = needed;
      return kTableCallBufferTooSmall;
    }
    if (failure != kTableCallOk) return failure;
    std::memset(buffer, 0xAB, needed);
    size = needed;
    return kTableCallOk;
  }
  std::vector<std::uint8_t> read() {
    return read_sized_table([this](void* buffer, std::uint32_t& size) { return call(buffer, size); });
  }
};

GrowingTable table_of(std::vector<std::uint32_t> sizes, std::uint32_t failure = kTableCallOk) {
  GrowingTable table;
  table.sizes = std::move(sizes);
  table.failure = failure;
  return table;
}

TEST(SizedTableRead, OneDataCallWithTheSizeAskedFor) {
  GrowingTable table = table_of({64});
  EXPECT_EQ(table.read(), std::vector<std::uint8_t>(64, 0xAB));
  EXPECT_EQ(table.buffer_sizes, (std::vector<std::uint32_t>{0, 64}));
}

TEST(SizedTableRead, ATableThatGrewIsReadAgainWithTheNewSizeAndAQuarterMore) {
  GrowingTable table = table_of({64, 96});
  const std::vector<std::uint8_t> read = table.read();
  EXPECT_EQ(table.buffer_sizes, (std::vector<std::uint32_t>{0, 64, 120}));
  ASSERT_EQ(read.size(), 120u);
  EXPECT_EQ(read[95], 0xAB) << "the table's bytes";
  EXPECT_EQ(read[96], 0) << "the rest of the buffer";

  // Rows added while the retry runs still fit into the quarter more.
  GrowingTable still_growing = table_of({64, 96, 110});
  EXPECT_EQ(still_growing.read().size(), 120u);
  EXPECT_EQ(still_growing.buffer_sizes, (std::vector<std::uint32_t>{0, 64, 120}));
}

TEST(SizedTableRead, ThreeRetriesAtMostThenNoRows) {
  GrowingTable fits_on_the_last = table_of({64, 200, 400, 800, 1000});
  EXPECT_EQ(fits_on_the_last.read().size(), 1000u);
  EXPECT_EQ(fits_on_the_last.buffer_sizes, (std::vector<std::uint32_t>{0, 64, 250, 500, 1000}));

  GrowingTable keeps_growing = table_of({64, 200, 400, 800, 1600});
  EXPECT_TRUE(keeps_growing.read().empty());
  EXPECT_EQ(keeps_growing.buffer_sizes.size(), 1u + 1u + kTableReadRetries);
}

TEST(SizedTableRead, AnEmptyTableOrAnotherFailureGivesNoRowsWithoutRetry) {
  GrowingTable empty = table_of({0});
  EXPECT_TRUE(empty.read().empty());
  EXPECT_EQ(empty.buffer_sizes, (std::vector<std::uint32_t>{0})) << "no data call for a size of 0";

  GrowingTable failing = table_of({64}, 50);  // ERROR_NOT_SUPPORTED
  EXPECT_TRUE(failing.read().empty());
  EXPECT_EQ(failing.buffer_sizes, (std::vector<std::uint32_t>{0, 64}));
}

TEST(TablePortField, NetworkOrderInTheLowSixteenBits) {
  // 7890 is 0x1ED2: in memory 1E D2 00 00, read as a little-endian number 0xD21E.
  EXPECT_EQ(port_from_table_field(0x0000D21E), 7890);
  EXPECT_EQ(port_from_table_field(0xFFFFD21E), 7890) << "the high bits are not part of the port";
  EXPECT_EQ(port_from_table_field(0x0000FFFF), 65535);
  EXPECT_EQ(port_from_table_field(0x00000100), 1);
  EXPECT_EQ(port_from_table_field(0), 0);
}

}  // namespace
}  // namespace qv
