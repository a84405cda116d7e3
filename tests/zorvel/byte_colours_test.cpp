// Every form of looking 256-colour indices up in the table of pixel values must give
// each index its own entry (all 256 of them, so that a slip in choosing among the
// table's quarters shows) at every length, the pixels past the last whole group
// included, and write nothing past the row.
#include "zorvel/byte_colours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(ByteColours, EveryFormGivesEachIndexItsEntry) {
  std::mt19937 rng(11);
  std::uint16_t colours[256];
  for (auto& c : colours) c = static_cast<std::uint16_t>(rng());
  for (std::uint32_t n = 0; n <= 300; ++n) {
    std::vector<std::uint8_t> indices(n);
    // Every index in the first 256 pixels, the rest at random.
    for (std::uint32_t i = 0; i < n; ++i)
      indices[i] = static_cast<std::uint8_t>(i < 256 ? (i * 167 + n) : rng());
    std::vector<std::uint8_t> expected(2 * n + 64, 0xEE);
    for (std::uint32_t i = 0; i < n; ++i) {
      expected[2 * i] = static_cast<std::uint8_t>(colours[indices[i]]);
      expected[2 * i + 1] = static_cast<std::uint8_t>(colours[indices[i]] >> 8);
    }
    for (const auto& form : zorvel::byte_colour_rows.forms()) {
      if (!platform::host_cpu_features().offers(form.needs)) continue;
      std::vector<std::uint8_t> out(2 * n + 64, 0xEE);
      form.run(out.data(), indices.data(), n, colours);
      ASSERT_EQ(out, expected) << n << " pixels, " << form.name;
    }
  }
}

}  // namespace
