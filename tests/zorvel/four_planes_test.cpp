// Every form of reading four one-bit planes into Targa pixels must give the pixels of
// the indices at every width, the pixels past the last whole group of 32 included, and
// write nothing past the row.
#include "zorvel/four_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Form = platform::Form<zorvel::FourPlanesForm>;

// The 64 spare bytes of 0xEE match the tail of the expected buffer, so a form that writes beyond 2
// * n bytes fails the comparison.
std::vector<std::uint8_t> put(const Form& form,
                              const std::vector<std::vector<std::uint8_t>>& planes, std::uint32_t n,
                              const std::uint16_t* colours, const std::uint32_t* pairs) {
  std::vector<std::uint8_t> out(2 * n + 64, 0xEE);
  const std::uint8_t* rows[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                 planes[3].data()};
  form.run(out.data(), rows, n, colours, pairs);
  return out;
}

TEST(FourPlanes, EveryFormGivesThePixelsOfTheIndices) {
  std::mt19937 rng(7);
  std::uint16_t colours[16];
  for (auto& c : colours) c = static_cast<std::uint16_t>(rng() & 0x7FFF);
  std::uint32_t pairs[256];
  // Entry b holds two pixels, the low nibble's colour in the low half: 0x21 gives colours[1] |
  // colours[2] << 16.
  for (unsigned b = 0; b < 256; ++b)
    pairs[b] = colours[b & 15] | std::uint32_t{colours[b >> 4]} << 16;
  for (std::uint32_t n = 0; n <= 200; ++n) {
    // Random bits also fill the unused end of the last byte (n = 9 leaves 7), so a form must not
    // let them reach the output.
    std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>((n + 7) / 8));
    for (auto& p : planes)
      for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> expected(2 * n + 64, 0xEE);
    for (std::uint32_t x = 0; x < n; ++x) {
      unsigned index = 0;
      // The leftmost pixel is the top bit, and plane k supplies bit k of the index: x = 10 reads
      // bit 5 of byte 1.
      for (unsigned k = 0; k < 4; ++k) index |= ((planes[k][x / 8] >> (7 - x % 8)) & 1u) << k;
      expected[2 * x] = static_cast<std::uint8_t>(colours[index]);
      expected[2 * x + 1] = static_cast<std::uint8_t>(colours[index] >> 8);
    }
    for (const Form& form : zorvel::four_plane_rows.forms()) {
      // Running a form whose instructions the host lacks could crash the test, so it is passed
      // over.
      if (!platform::host_cpu_features().offers(form.needs)) continue;
      ASSERT_EQ(put(form, planes, n, colours, pairs), expected) << n << " pixels, " << form.name;
    }
  }
}

}  // namespace
