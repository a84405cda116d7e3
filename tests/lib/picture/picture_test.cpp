#include "lib/picture/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/start/startup.h"
#include "lib/start/strings.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

// The arena is found on the first far request; after that far_largest_free reports
// what later requests see.
void find_far_arena() { lib::far_free(lib::far_alloc(1)); }

struct Footprint {
  std::uint16_t near_free, far_free;
  bool operator==(const Footprint&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Footprint& f) {
    return out << f.near_free << " near bytes, " << f.far_free << " far paragraphs free";
  }
};
Footprint footprint() { return {lib::near_bytes_free(), lib::far_largest_free()}; }

TEST(Picture, PlaneGeometry) {
  const struct {
    std::uint16_t width, height;
    std::uint8_t bits, extra_planes;
    std::uint16_t plane_paras;
  } cases[] = {
      {640, 350, 1, 3, 1'750},  // 80-byte rows, 28,000-byte planes
      {320, 200, 2, 0, 1'000},  // 80-byte rows, 16,000 bytes
      {3, 3, 1, 0, 1},          // one byte per row, 3 bytes
      {9000, 2, 8, 0, 1'125},   // 9,000-byte rows, which 16 bits would make 808
      {8192, 3, 8, 0, 1'536},   // 8,192-byte rows, which 16 bits would make 0
      {320, 200, 8, 0, 4'000},  // 64,000 bytes
  };
  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xA5;
  pc.run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << int{c.bits}
                                      << " extra " << int{c.extra_planes});
      lib::near_ptr p = lib::picture_create(c.width, c.height, c.bits, c.extra_planes);
      ASSERT_NE(p, 0);
      EXPECT_EQ(lib::near_ref<lib::BlockHeader>(p - 4).size, 16);
      const lib::Picture& picture = lib::picture_at(p);
      EXPECT_EQ(picture.width, c.width);
      EXPECT_EQ(picture.height, c.height);
      EXPECT_EQ(picture.bits, c.bits);
      EXPECT_EQ(picture.extra_planes, c.extra_planes);
      EXPECT_EQ(picture.x_org, 0);
      EXPECT_EQ(picture.y_org, 0);
      EXPECT_EQ(picture.palette_info, 0);
      EXPECT_EQ(picture.plane_paras, c.plane_paras);
      // One far block holds every plane, each at a multiple of plane_paras.
      const auto& mcb = lib::far_ref<lib::MemoryControlBlock>(picture.data_seg - 1, 0);
      EXPECT_NE(picture.data_seg, 0);
      EXPECT_EQ(mcb.owner, lib::psp_segment());
      EXPECT_EQ(mcb.size, c.plane_paras * (c.extra_planes + 1));
      lib::picture_free(p);
    }
  });
}

// The far block, the palette block and the record all go back: both heaps are as
// they were before the picture, and the variable is null.
TEST(Picture, FreeReleasesEverything) {
  test_pc::TestPc pc;
  pc.run([] {
    find_far_arena();
    const Footprint before = footprint();

    lib::near_ptr nothing = 0;
    lib::picture_free(nothing);
    EXPECT_EQ(nothing, 0);
    EXPECT_EQ(footprint(), before);

    lib::near_ptr p = lib::picture_create(640, 350, 1, 3);
    const lib::near_ptr palette = lib::near_alloc(1 + 48);
    lib::set_near_byte(palette, lib::palette_kind::rgb16);
    lib::picture_at(p).palette_info = palette;
    const platform::segment_t planes = lib::picture_at(p).data_seg;
    EXPECT_NE(footprint(), before);

    lib::picture_free(p);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(lib::far_ref<lib::MemoryControlBlock>(planes - 1, 0).owner, 0);
    EXPECT_EQ(footprint(), before);
    EXPECT_TRUE(heap_check::memory_intact(lib::pc()));
  });
}

// Pictures no far block can hold: the plain shortage first, then sizes whose 16-bit
// paragraph counts would wrap to a block smaller than the picture.
const struct Oversize {
  std::uint16_t width, height;
  std::uint8_t bits, extra_planes;
  std::uint32_t kilobytes;  // the true size
} oversize_cases[] = {
    {320, 200, 8, 15, 1'000},               // 16 planes of 4,000 paragraphs: 64,000
    {320, 200, 8, 16, 1'062},               // 17 planes: 68,000, which 16 bits make 2,464
    {1024, 1024, 8, 0, 1'024},              // a plane of 65,536 paragraphs, which 16 bits make 0
    {4096, 4096, 8, 3, 65'536},             // kilobytes past 16 bits; every 16-bit count is 0
    {65535, 65535, 8, 255, 1'073'709'060},  // 68,717,379,840 paragraphs: past 32 bits
};

std::string describe(const Oversize& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " bits " +
         std::to_string(c.bits) + " extra " + std::to_string(c.extra_planes);
}

TEST(Picture, TooLargeWithoutStrictAllocLeavesNothingAllocated) {
  test_pc::TestPc pc;
  pc.run([] {
    lib::strict_alloc() = 0;
    find_far_arena();
    const Footprint before = footprint();
    const auto arena = heap_check::arena(lib::pc());
    for (const auto& c : oversize_cases) {
      EXPECT_EQ(lib::picture_create(c.width, c.height, c.bits, c.extra_planes), 0) << describe(c);
      EXPECT_EQ(footprint(), before) << describe(c);
      EXPECT_EQ(heap_check::arena(lib::pc()), arena) << describe(c);
      EXPECT_TRUE(heap_check::memory_intact(lib::pc())) << describe(c);
    }
  });
}

// With the aborting allocators the run ends with far_alloc's message for the true
// size, even when the picture is the run's first far request.
TEST(Picture, TooLargeWithStrictAllocEndsTheRun) {
  std::uint16_t free_k = 0;
  {
    test_pc::TestPc pc;
    pc.run([&] {
      find_far_arena();
      free_k = static_cast<std::uint16_t>(lib::far_largest_free() / 64);
    });
  }
  ASSERT_GT(free_k, 500);
  for (const auto& c : oversize_cases) {
    test_pc::TestPc pc;
    bool returned = false;
    const int code = pc.run([&] {
      lib::picture_create(c.width, c.height, c.bits, c.extra_planes);
      returned = true;
    });
    EXPECT_EQ(code, 1) << describe(c);
    EXPECT_FALSE(returned) << describe(c);
    EXPECT_EQ(pc.console, "External Memory allocation overflow, " + std::to_string(c.kilobytes) +
                              "k requested,  " + std::to_string(free_k) + "k free\r\n\r\n")
        << describe(c);
    EXPECT_TRUE(heap_check::memory_intact(*pc.machine)) << describe(c);
  }
}

TEST(Picture, NoRoomForTheRecord) {
  test_pc::TestPc pc;
  pc.run([] {
    lib::strict_alloc() = 0;
    find_far_arena();
    const std::uint16_t far_before = lib::far_largest_free();
    while (lib::near_try_alloc(256) != 0) {
    }
    while (lib::near_try_alloc(2) != 0) {
    }
    EXPECT_EQ(lib::picture_create(3, 3, 1, 0), 0);
    EXPECT_EQ(lib::far_largest_free(), far_before);
    EXPECT_TRUE(heap_check::memory_intact(lib::pc()));
  });
}

void fill_counting(lib::near_ptr p, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i)
    lib::set_near_byte(static_cast<lib::near_ptr>(p + i), static_cast<std::uint8_t>(i));
}

// A palette block built for each kind holds the kind byte and exactly the data the
// kind stands for: filling the payload in full (the default palette for the 256 and
// 16 colour kinds) stays inside the block, so the block above it and the heap are
// untouched. An unknown kind has no payload, so a consumer reads only its kind byte.
TEST(PaletteInfo, BlockOfEachKindHoldsItsPayload) {
  using Fill = void (*)(lib::near_ptr payload);
  const struct {
    std::uint8_t kind;
    std::uint16_t payload;
    Fill fill;
  } cases[] = {
      {0, 0, nullptr},
      {lib::palette_kind::cga, 2,
       [](lib::near_ptr p) { fill_counting(p, 2); }},  // palette, background
      {lib::palette_kind::unused16, 16, [](lib::near_ptr p) { fill_counting(p, 16); }},
      {lib::palette_kind::ega, 16,
       [](lib::near_ptr p) { fill_counting(p, 16); }},  // colour numbers
      {lib::palette_kind::rgb256, 768, [](lib::near_ptr p) { lib::default_palette_256(p); }},
      {lib::palette_kind::rgb16, 48,
       [](lib::near_ptr p) {  // the 16 standard colours: the default palette's first entries
         lib::StackSpace all(768);
         lib::default_palette_256(all.address());
         lib::move_bytes(all.address(), p, 48);
       }},
      {6, 0, nullptr},
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << int{c.kind});
      const std::uint16_t payload = lib::palette_payload_size(c.kind);
      ASSERT_EQ(payload, c.payload);
      const lib::near_ptr info = lib::near_alloc(static_cast<std::uint16_t>(1 + payload));
      const lib::near_ptr above = lib::near_alloc(2);
      EXPECT_EQ(lib::near_ref<lib::BlockHeader>(info - 4).size, lib::even(1u + payload));
      lib::set_near_byte(info, c.kind);
      if (c.fill != nullptr) c.fill(lib::palette_payload(info));
      EXPECT_TRUE(heap_check::memory_intact(lib::pc()));
      EXPECT_EQ(lib::near_ref<lib::BlockHeader>(above - 4).link, above - 4);
      EXPECT_EQ(lib::near_byte(info), c.kind);
      if (c.kind == lib::palette_kind::rgb256) {
        const lib::near_ptr last = static_cast<lib::near_ptr>(info + payload);  // entry 255 blue
        EXPECT_EQ(lib::near_byte(last), 63);
        EXPECT_EQ(lib::near_byte(static_cast<lib::near_ptr>(info + 1 + 3 * 16)), 3);  // (3,3,0)
      }
      lib::near_free(above);
      lib::near_free(info);
    }
  });
}

TEST(DefaultPalette, Entries) {
  const struct {
    int entry;
    std::uint8_t r, g, b;
  } cases[] = {
      {0, 0, 0, 0},     {1, 0, 0, 42},    {2, 0, 42, 0},    {3, 0, 42, 42},   {4, 42, 0, 0},
      {5, 42, 0, 42},   {6, 42, 21, 0},   {7, 42, 42, 42},  {8, 21, 21, 21},  {9, 21, 21, 63},
      {10, 21, 63, 21}, {11, 21, 63, 63}, {12, 63, 21, 21}, {13, 63, 21, 63}, {14, 63, 63, 21},
      {15, 63, 63, 63}, {16, 3, 3, 0},    {17, 7, 7, 0},    {31, 63, 63, 0},  {32, 0, 3, 3},
      {47, 0, 63, 63},  {48, 3, 0, 3},    {63, 63, 0, 63},  {64, 0, 0, 0},    {65, 1, 0, 0},
      {127, 63, 0, 0},  {128, 0, 0, 0},   {191, 0, 63, 0},  {192, 0, 0, 0},   {255, 0, 0, 63},
  };
  test_pc::TestPc pc;
  pc.run([&] {
    lib::StackSpace space(770);
    const lib::near_ptr palette = space.address();
    for (int i = 0; i < 770; ++i) lib::set_near_byte(static_cast<lib::near_ptr>(palette + i), 0xEE);
    lib::default_palette_256(palette);
    for (const auto& c : cases) {
      const auto at = static_cast<lib::near_ptr>(palette + 3 * c.entry);
      EXPECT_EQ(lib::near_byte(at), c.r) << c.entry;
      EXPECT_EQ(lib::near_byte(at + 1), c.g) << c.entry;
      EXPECT_EQ(lib::near_byte(at + 2), c.b) << c.entry;
    }
    EXPECT_EQ(lib::near_byte(palette + 768), 0xEE);  // exactly 768 bytes
  });
}

}  // namespace
