#include "kelvat/vendal_writer.h"

#include <array>
#include <bit>
#include <cstring>

#include "formats/vendal_layout.h"
#include "kelvat/kelvat_data.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/picture/picture.h"

namespace kelvat {

namespace {

constexpr std::uint16_t literal_run_limit = 3;  // longer runs are always worth a marker

lib::FarAddress advance(lib::FarAddress at, std::uint32_t bytes) {
  return lib::far_normalise(at.seg, at.off + bytes);
}

std::uint64_t load_8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;  // little-endian host: p[0] in the low byte
}

// A 1 in the top bit of the lowest zero byte of w (and maybe of some above it).
std::uint64_t zero_bytes(std::uint64_t w) {
  return (w - 0x0101010101010101u) & ~w & 0x8080808080808080u;
}

// How many bytes from i on equal in[i] (at least 1), eight compared at a time.
std::uint32_t run_length(const std::uint8_t* in, std::uint32_t i, std::uint32_t n) {
  const std::uint64_t values = 0x0101010101010101u * in[i];
  std::uint32_t end = i + 1;
  for (; end + 8 <= n; end += 8) {
    const std::uint64_t differ = load_8(in + end) ^ values;
    if (differ != 0) return end + static_cast<std::uint32_t>(std::countr_zero(differ) / 8) - i;
  }
  while (end < n && in[end] == in[i]) ++end;
  return end - i;
}

void store_8(std::uint8_t* p, std::uint64_t w) { std::memcpy(p, &w, sizeof w); }

// Copies the bytes from in[i] on to out[o] up to the first position that holds the
// marker or begins four equal bytes (or n); returns that position and moves o past
// the copy. Eight positions are tested at a time while eleven bytes remain, and their
// eight bytes stored whole: the store may reach up to seven bytes past the copy, which
// the packing buffer's slack holds and the next store or the block's end overwrites
// or leaves unused.
std::uint32_t copy_literal_stretch(const std::uint8_t* in, std::uint32_t i, std::uint32_t n,
                                   std::uint8_t marker, std::uint8_t* out, std::uint32_t& o) {
  const std::uint64_t markers = 0x0101010101010101u * marker;
  for (; i + 11 <= n; i += 8, o += 8) {
    const std::uint64_t w0 = load_8(in + i), w1 = load_8(in + i + 1);
    const std::uint64_t w2 = load_8(in + i + 2), w3 = load_8(in + i + 3);
    const std::uint64_t stop =
        zero_bytes((w0 ^ w1) | (w1 ^ w2) | (w2 ^ w3)) | zero_bytes(w0 ^ markers);
    store_8(out + o, w0);
    if (stop != 0) {
      const auto k = static_cast<std::uint32_t>(std::countr_zero(stop) / 8);
      o += k;
      return i + k;
    }
  }
  for (; i < n; ++i) {
    if (in[i] == marker) return i;
    if (i + 3 < n && in[i] == in[i + 1] && in[i] == in[i + 2] && in[i] == in[i + 3]) return i;
    out[o++] = in[i];
  }
  return n;
}

}  // namespace

std::uint16_t palette_length(std::uint8_t type) { return lib::palette_payload_size(type); }

std::uint8_t choose_run_marker(const std::uint8_t* bytes, std::uint16_t n) {
  // Eight tallies, one for each byte of an 8-byte load: a run of one value would
  // otherwise wait on its own counter at every byte. 32-bit tallies, because the
  // host adds to a whole word faster than to half of one.
  std::array<std::array<std::uint32_t, 256>, 8> tallies{};
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = load_8(bytes + i);
    ++tallies[0][w & 0xFF];
    ++tallies[1][(w >> 8) & 0xFF];
    ++tallies[2][(w >> 16) & 0xFF];
    ++tallies[3][(w >> 24) & 0xFF];
    ++tallies[4][(w >> 32) & 0xFF];
    ++tallies[5][(w >> 40) & 0xFF];
    ++tallies[6][(w >> 48) & 0xFF];
    ++tallies[7][w >> 56];
  }
  for (; i < n; ++i) ++tallies[0][bytes[i]];
  std::array<std::uint32_t, 256> counts{};
  for (unsigned v = 0; v < 256; ++v) {
    for (const auto& tally : tallies) counts[v] += tally[v];
  }
  unsigned marker = 0;
  for (unsigned v = 1; v < 256; ++v) {
    if (counts[v] < counts[marker]) marker = v;
  }
  return static_cast<std::uint8_t>(marker);
}

std::uint16_t pack_block(lib::FarAddress source, lib::FarAddress destination, std::uint16_t n) {
  const std::uint8_t* in = lib::far_bytes(source.seg, source.off, n);
  std::uint8_t* out = lib::far_bytes(destination.seg, destination.off, packing_buffer_bytes(n));
  const std::uint8_t marker = choose_run_marker(in, n);
  out[2] = static_cast<std::uint8_t>(n);
  out[3] = static_cast<std::uint8_t>(n >> 8);
  out[4] = marker;
  std::uint32_t o = formats::packed_block_header_size;
  std::uint32_t i = 0;
  while (i < n) {
    // The bytes up to the next marker byte or the next four equal bytes go out as they
    // are: runs of up to three bytes of another value are copied, never marked.
    i = copy_literal_stretch(in, i, n, marker, out, o);
    if (i == n) break;
    const std::uint8_t v = in[i];
    const std::uint32_t run = run_length(in, i, n);
    if (run <= literal_run_limit && v != marker) {
      for (std::uint32_t k = 0; k < run; ++k) out[o++] = v;
    } else {
      out[o++] = marker;
      if (run <= formats::max_short_run) {
        out[o++] = static_cast<std::uint8_t>(run);
      } else {
        out[o++] = formats::long_run_escape;
        out[o++] = static_cast<std::uint8_t>(run);
        out[o++] = static_cast<std::uint8_t>(run >> 8);
      }
      out[o++] = v;
    }
    i += run;
  }
  out[0] = static_cast<std::uint8_t>(o);
  out[1] = static_cast<std::uint8_t>(o >> 8);
  return static_cast<std::uint16_t>(o);
}

std::uint16_t write_vendal(std::uint16_t handle, near_ptr picture) {
  const lib::Picture p = lib::picture_at(picture);
  std::uint8_t type = 0;
  std::uint16_t length = 0;
  if (p.palette_info != 0) {
    type = lib::near_ref<lib::PaletteInfo>(p.palette_info).kind;
    length = palette_length(type);
  }

  lib::StackSpace scratch(sizeof(formats::VendalHeader) + 1);
  auto& header = lib::near_ref<formats::VendalHeader>(scratch.address());
  header.magic = formats::vendal_magic;
  header.width = p.width;
  header.height = p.height;
  header.x_offset = p.x_org;
  header.y_offset = p.y_org;
  header.plane_info = formats::make_plane_info(p.bits, p.extra_planes);
  header.palette_flag = formats::vendal_palette_flag;
  header.video_mode = static_cast<std::uint8_t>(save_mode_letter());
  header.palette_type = type;
  header.palette_length = length;
  if (lib::file_write(handle, scratch.address(), formats::vendal_header_size) != 0) {
    return write_status::write_failed;
  }
  if (length != 0 && lib::file_write(handle, lib::palette_payload(p.palette_info), length) != 0) {
    return write_status::write_failed;
  }

  // The block count is known only at the end.
  const std::int64_t count_at = lib::file_seek(handle, 0, lib::SeekOrigin::current);
  auto& count = lib::near_ref<formats::VendalBlockCount>(scratch.address());
  count.block_count = 0;
  if (lib::file_write(handle, scratch.address(), sizeof count) != 0) {
    return write_status::write_failed;
  }

  // Row and plane sizes in 32 bits: a wide 8-bit row or a tall plane does not wrap.
  const std::uint32_t row_bytes = (std::uint32_t{p.width} * p.bits + 7) / 8;
  const std::uint32_t plane_bytes = row_bytes * p.height;
  std::uint16_t blocks = 0;
  lib::FarAddress source{p.data_seg, 0};
  for (unsigned plane = 0; plane <= p.extra_planes; ++plane) {
    std::uint32_t remaining = plane_bytes;
    while (remaining > 0) {
      ++blocks;
      const auto n = static_cast<std::uint16_t>(
          remaining < vendal_chunk_bytes ? remaining : vendal_chunk_bytes);
      lib::segment_t buffer = lib::far_try_alloc_bytes(packing_buffer_bytes(n));
      if (buffer == 0) return write_status::no_memory;
      const std::uint16_t size = pack_block(source, {buffer, 0}, n);
      source = advance(source, n);
      const int failed = lib::file_write_far(handle, buffer, 0, size);
      lib::far_release(buffer);
      if (failed != 0) return write_status::write_failed;
      remaining -= n;
    }
    // The next plane starts on the next paragraph.
    if (source.off != 0) source = {static_cast<lib::segment_t>(source.seg + 1), 0};
  }

  lib::file_seek(handle, static_cast<std::int32_t>(count_at), lib::SeekOrigin::start);
  count.block_count = blocks;
  if (lib::file_write(handle, scratch.address(), sizeof count) != 0) {
    return write_status::write_failed;
  }
  return write_status::ok;
}

}  // namespace kelvat
