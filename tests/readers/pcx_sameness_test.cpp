// The fast PCX reader against its plain form (tests/readers/pcx_reference.*): on
// hundreds of files of every bits and planes, with literal stretches, runs of every
// count (0 included) that end at or run past a line's end, run headers cut from their
// value, lines too long for the window, short files, damaged headers and palettes
// at the end of the file, both must
// give the same status, the same Picture record, planes and palette, make the same
// reads and seeks on the file and leave the heaps the same.
#include <gtest/gtest.h>

#include <cstdint>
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
  std::uint16_t near_free = 0, far_free = 0;

  bool operator==(const Outcome&) const = default;
};

Outcome run_reader(lib::near_ptr (*reader)(std::uint16_t), lib::near_ptr name) {
  Outcome o;
  const std::uint16_t handle = lib::file_open(name, "rb");
  const std::size_t before = lib::pc().dos_calls().size();
  lib::near_ptr p = reader(handle);
  const auto& calls = lib::pc().dos_calls();
  // The calls on the file: reads (and their sizes) and seeks. Memory calls depend on
  // what the far allocator took from DOS before.
  for (std::size_t i = before; i < calls.size(); ++i)
    if (calls[i].bx == handle && (calls[i].ah == 0x3F || calls[i].ah == 0x42))
      o.calls.push_back(calls[i]);
  lib::file_close(handle);
  o.status = readers::load_status();
  o.failed = p == readers::load_failed;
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

TEST(PcxSameness, FastReaderMatchesThePlainOne) {
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.profile.memory_fill = 0xA5;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  std::mt19937 rng(1989);
  int loaded = 0, refused = 0;
  pc.run([&] {
    const test_pc::NearString name("in.pcx");
    for (int i = 0; i < 600; ++i) {
      const Bytes file = random_file(rng);
      pc.dir.write("in.pcx", std::string(file.begin(), file.end()));
      const Outcome plain = run_reader(pcx_reference::load_pcx_reference, name);
      const Outcome fast = run_reader(readers::load_pcx, name);
      ASSERT_TRUE(plain == fast) << "file " << i << ", " << file.size() << " bytes, statuses "
                                 << plain.status << " and " << fast.status;
      ++(plain.failed ? refused : loaded);
    }
  });
  EXPECT_GT(loaded, 200);
  EXPECT_GT(refused, 30);
}

}  // namespace
