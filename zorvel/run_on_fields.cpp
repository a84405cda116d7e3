#include "zorvel/run_on_fields.h"

#include "lib/memory/spans.h"

namespace zorvel {
namespace {

// n fields of `bits` bits from bit `skip` (below 8) of `bytes` on, each shifted up by
// `shift` into the indices: plane 0 sets them (shift 0), a higher plane ORs its
// fields above.
void get_fields(const std::uint8_t* bytes, unsigned skip, unsigned bits, std::uint32_t n,
                unsigned shift, std::uint8_t* indices) {
  const unsigned mask = (1u << bits) - 1;
  std::uint32_t held = *bytes++;  // its low `have` bits are the ones not yet taken
  unsigned have = 8 - skip;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (have < bits) {  // a field of fewer than 8 bits needs one byte more at most
      held = held << 8 | *bytes++;
      have += 8;
    }
    have -= bits;
    const unsigned field = (held >> have) & mask;
    indices[i] = static_cast<std::uint8_t>(shift == 0 ? field : indices[i] | field << shift);
  }
}

}  // namespace

void get_run_on_indices(const lib::Picture& picture, std::uint32_t y, std::uint32_t x,
                        std::uint32_t n, std::uint8_t* indices) {
  if (n == 0) return;
  const unsigned bits = picture.bits;
  const std::uint32_t row = (std::uint32_t{picture.width} * bits + 7) / 8;
  const std::uint32_t first_bit = x * bits;
  const std::uint32_t first = first_bit / 8;
  const std::uint32_t bytes = ((x + n) * bits + 7) / 8 - first;
  for (unsigned k = 0; k <= picture.extra_planes; ++k) {
    const auto plane = static_cast<lib::segment_t>(picture.data_seg + k * picture.plane_paras);
    get_fields(lib::far_row(plane, y * row + first, bytes).bytes.data(), first_bit % 8, bits, n,
               k * bits, indices);
  }
}

}  // namespace zorvel
