// The PCX reader under each form of its line decoder (the portable one and the
// host's fast one), against the plain line decoder of tests/readers/pcx_reference.*:
// on hundreds of files of every bits and planes, with literal stretches, runs of every
// count (0 included) that end at or run past a line's end, run headers cut from their
// value, lines too long for the window, short files, damaged headers and palettes at
// the end of the file. load_pcx must give the same status, the same Picture record,
// planes and palette, make the same reads and seeks on the file and leave the heaps
// the same under both forms; and the planes of every file it loads must be the lines
// the reference decodes from the image data, fed to it as the reader feeds its
// decoder (a window of twice a line, moved on by what each line took). A file whose
// lines the reference finds too long for that window must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/pcx_reader.h"
#include "readers/reader_data.h"
#include "samples/sample_pcx.h"
#include "tests/readers/pcx_reference.h"
#include "tests/support/test_pc.h"

namespace {

using sample_pcx::Bytes;

struct Outcome {
  bool failed = false;
  std::uint16_t status = 0xFFFF;
  Bytes record;                          // the Picture record but its segment and palette address
  Bytes planes;                          // every plane's bytes
  Bytes palette;                         // kind and payload
  std::vector<platform::DosCall> calls;  // on the file
  std::uint16_t rows_missing = 0;
  std::uint16_t near_free = 0, far_free = 0;

  bool operator==(const Outcome&) const = default;
};

Outcome run_reader(lib::near_ptr name) {
  Outcome o;
  const std::uint16_t handle = lib::file_open(name, "rb");
  const std::size_t before = lib::pc().dos_calls().size();
  const readers::LoadOutcome loaded = readers::load_pcx(handle);
  lib::near_ptr p = loaded.picture;
  const auto& calls = lib::pc().dos_calls();
  // The calls on the file: reads (and their sizes) and seeks. Memory calls depend on
  // what the far allocator took from DOS before.
  for (std::size_t i = before; i < calls.size(); ++i)
    if (calls[i].bx == handle && (calls[i].function == platform::DosFunction::read ||
                                  calls[i].function == platform::DosFunction::seek))
      o.calls.push_back(calls[i]);
  lib::file_close(handle);
  o.status = readers::load_status();
  EXPECT_EQ(o.status, static_cast<std::uint16_t>(loaded.status));
  o.rows_missing = loaded.rows_missing;
  o.failed = !loaded.loaded();
  if (!o.failed) {
    const lib::Picture& picture = lib::picture_at(p);
    const std::uint8_t* r = lib::near_bytes(p, sizeof(lib::Picture));
    o.record.assign(r + 2, r + 14);
    const std::uint32_t row = (std::uint32_t{picture.width} * picture.bits + 7) / 8;
    for (std::uint32_t k = 0; k <= picture.extra_planes; ++k) {
      const auto seg = static_cast<lib::segment_t>(picture.data_seg + k * picture.plane_paras);
      const lib::FarRow plane = lib::far_row(seg, 0, std::size_t{row} * picture.height);
      o.planes.insert(o.planes.end(), plane.bytes.begin(), plane.bytes.end());
    }
    if (picture.palette_info != 0) {
      const std::uint16_t size =
          lib::near_byte(picture.palette_info) == lib::palette_kind::rgb16 ? 1 + 48 : 1 + 768;
      const std::uint8_t* b = lib::near_bytes(picture.palette_info, size);
      o.palette.assign(b, b + size);
    }
    lib::picture_free(p);
  }
  o.near_free = lib::near_bytes_free();
  o.far_free = lib::far_largest_free();
  return o;
}

// Scan-line data made of tokens: literal stretches (below 0xC0), runs of any count
// and value, and now and then a raw byte of any value.
Bytes random_stream(std::mt19937& rng, std::size_t bytes) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  Bytes out;
  const std::uint32_t run_share = pick(101);  // percent, per file
  while (out.size() < bytes) {
    if (pick(100) < run_share) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | (pick(4) == 0 ? pick(64) : pick(9))));
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else if (pick(30) == 0) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      for (std::uint32_t k = 1 + pick(pick(2) == 0 ? 4 : 40); k > 0; --k)
        out.push_back(static_cast<std::uint8_t>(pick(0xC0)));
    }
  }
  return out;
}

Bytes random_file(std::mt19937& rng) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const std::uint8_t bits_choice[] = {1, 1, 2, 4, 8, 8, 3, 0, 9};
  sample_pcx::Pcx p;
  p.bits = bits_choice[pick(pick(10) == 0 ? 9 : 6)];
  p.planes = static_cast<std::uint8_t>(pick(20) == 0 ? pick(6) : 1 + pick(4));
  p.width = static_cast<std::uint16_t>(1 + pick(pick(3) == 0 ? 1000 : 100));
  p.height = static_cast<std::uint16_t>(1 + pick(40));
  const std::uint16_t row = sample_pcx::default_bytes_per_line(p.width, p.bits == 0 ? 1 : p.bits);
  p.bytes_per_line = static_cast<std::uint16_t>(pick(20) == 0 ? pick(row + 1u) : row + pick(3));
  p.colour_map = sample_pcx::sample_map();
  p.lines.assign(std::size_t{p.height} * p.planes * p.bytes_per_line, 0);
  Bytes file = sample_pcx::encode(p);  // the header; its image data are replaced
  file.resize(128);
  const std::size_t line = std::size_t{p.planes} * p.bytes_per_line;
  if (pick(3) == 0) {
    // Well-formed lines from the sample encoder, of random bytes.
    Bytes lines(line * p.height);
    for (auto& b : lines) b = static_cast<std::uint8_t>(pick(4) == 0 ? rng() : pick(3));
    p.lines = lines;
    Bytes whole = sample_pcx::encode(p);
    file.assign(whole.begin(), whole.end());
  } else {
    const Bytes data = random_stream(rng, line * p.height + pick(200));
    file.insert(file.end(), data.begin(), data.end());
  }
  // Now and then a stretch of runs of none, longer than the window of twice a line:
  // the line it falls in never fills, so the file is refused.
  if (pick(12) == 0) {
    Bytes none;
    for (std::size_t k = 0; k <= line; ++k)
      none.insert(none.end(), {0xC0, static_cast<std::uint8_t>(rng())});
    file.insert(file.begin() + 128 + pick(static_cast<std::uint32_t>(file.size() - 127)),
                none.begin(), none.end());
  }
  // A 256-colour palette at the end, with its marker or a wrong one, in files of
  // version 5 and 4.
  if (p.bits == 8 && p.planes == 1 && pick(2) == 0) {
    file[1] = static_cast<std::uint8_t>(pick(4) == 0 ? 4 : 5);
    file.push_back(pick(5) == 0 ? 0x0D : 0x0C);
    for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(rng()));
  }
  if (pick(6) == 0) file.resize(pick(static_cast<std::uint32_t>(file.size()) + 1));
  return file;
}

// The picture's size, bits and planes and the bytes of a plane's line, as the header
// lays them out; nothing for a file too short to hold them.
struct Geometry {
  std::uint32_t width, height, bits, planes, bytes_per_line;
};

std::optional<Geometry> header_geometry(const Bytes& f) {
  if (f.size() < 68) return std::nullopt;
  auto word = [&](std::size_t at) { return std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8; };
  return Geometry{(word(8) - word(4) + 1) & 0xFFFF, (word(10) - word(6) + 1) & 0xFFFF, f[3], f[65],
                  word(66)};
}

// The planes of the file's header geometry as the reference decodes its scan lines
// from the image data on (byte 128), each from a window of twice a line or what is
// left of the file, the window moved on by what the line took; the file's top line
// is the last row. Nothing when a line needs more than a full window holds.
std::optional<Bytes> reference_planes(const Bytes& file, const Geometry& p) {
  const std::uint32_t length = p.planes * p.bytes_per_line;
  const std::uint32_t row_bytes = (p.width * p.bits + 7) / 8;
  Bytes planes(std::size_t{row_bytes} * p.height * p.planes), line(length);
  std::size_t pos = 128;
  for (std::uint32_t i = 0; i < p.height; ++i) {
    const std::size_t left = file.size() - std::min(pos, file.size());
    const auto available = static_cast<std::uint32_t>(std::min<std::size_t>(2 * length, left));
    std::uint32_t consumed = 0;
    if (pcx_reference::decode_line(file.data() + std::min(pos, file.size()), available,
                                   available == 2 * length, line.data(), length,
                                   consumed) != readers::PcxLine::decoded)
      return std::nullopt;
    pos += consumed;
    const std::uint32_t row = p.height - 1 - i;
    for (std::uint32_t k = 0; k < p.planes; ++k)
      std::copy_n(line.begin() + k * p.bytes_per_line, row_bytes,
                  planes.data() + (std::size_t{k} * p.height + row) * row_bytes);
  }
  return planes;
}

// load_pcx over every file on a fresh PC whose forms are the portable ones or the
// host's.
std::vector<Outcome> load_all(const std::vector<Bytes>& files, bool portable_forms) {
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.profile.memory_fill = 0xA5;
  pc.profile.portable_forms = portable_forms;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  std::vector<Outcome> outcomes;
  pc.run([&] {
    const test_pc::NearString name("in.pcx");
    for (const Bytes& file : files) {
      pc.dir.write("in.pcx", std::string(file.begin(), file.end()));
      outcomes.push_back(run_reader(name));
    }
  });
  return outcomes;
}

TEST(PcxSameness, ReaderUnderEachFormMatchesThePlainLineDecoder) {
  std::mt19937 rng(1989);
  std::vector<Bytes> files;
  for (int i = 0; i < 600; ++i) files.push_back(random_file(rng));
  // On a host without the fast forms both runs are portable.
  const std::vector<Outcome> portable = load_all(files, true);
  const std::vector<Outcome> fast = load_all(files, false);
  ASSERT_EQ(portable.size(), files.size());
  ASSERT_EQ(fast.size(), files.size());
  int loaded = 0, refused = 0, too_long = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(portable[i] == fast[i])
        << "file " << i << ", " << files[i].size() << " bytes, statuses " << portable[i].status
        << " and " << fast[i].status;
    // Lines that hold a row of each plane. A file cut inside its header is refused;
    // one cut after the bytes the reader looks at has lines of 0, which the
    // reference gives as well.
    const std::optional<Geometry> g = header_geometry(files[i]);
    const bool has_lines = g && g->planes != 0 && g->bytes_per_line * 8 >= g->width * g->bits;
    const std::optional<Bytes> expected = has_lines ? reference_planes(files[i], *g) : std::nullopt;
    if (!portable[i].failed) {
      ASSERT_TRUE(expected.has_value()) << "file " << i << " loaded, its lines too long";
      ASSERT_TRUE(portable[i].planes == *expected) << "file " << i;
    } else if (has_lines && !expected) {
      ++too_long;
    }
    ++(portable[i].failed ? refused : loaded);
  }
  EXPECT_GT(loaded, 200);
  EXPECT_GT(refused, 30);
  EXPECT_GT(too_long, 10);
}

}  // namespace
