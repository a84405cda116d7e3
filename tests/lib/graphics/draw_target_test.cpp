/*
 * Checks how drawing is directed at a picture or a screen and how pixels are read back from it. A
 * test usually creates a picture, puts known bytes into its planes, makes it the target with
 * draw_into_picture, reads it, and calls draw_end to bring the previous target back. Targets form
 * a stack linked through near heap blocks, so each entry needs its own draw_end. The drawing state
 * is shared by all of these calls, and the plane selection tests also compare the machine's log of
 * port writes.
 */
#include "lib/graphics/draw_target.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/graphics/graphics_data.h"
#include "lib/graphics/video_modes.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "tests/lib/graphics/graphics_fixture.h"
#include "tests/support/heap_check.h"

namespace {

using graphics_test::plane_byte;
using lib::near_ptr;
using platform::PortWrite;

// A row of 320 two-bit pixels takes 80 bytes, so offset 80 starts row 1. In a picture y = 0 is the
// first row in memory, whereas a screen's row table puts y = 0 on the bottom line. The first byte,
// 11 01 10 01, reads as the pixels 3, 1, 2, 1 from left to right.
TEST(ReadPixel, TwoBitsOnePlane) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.profile.memory_fill = 0xA5;
  pc.run([] {
    const near_ptr p = lib::picture_create(320, 200, 2, 0);
    plane_byte(p, 0, 0) = 0b11011001;
    plane_byte(p, 0, 80) = 0b01101100;  // row 1
    plane_byte(p, 0, 81) = 0b10000111;
    lib::draw_into_picture(p);
    EXPECT_EQ(lib::read_pixel(0, 0), 3);  // the top two bits of the first byte
    EXPECT_EQ(lib::read_pixel(1, 0), 1);
    EXPECT_EQ(lib::read_pixel(3, 0), 1);  // the bottom two bits
    EXPECT_EQ(lib::read_pixel(1, 1), 2);  // pixel 1 of 0b01101100
    EXPECT_EQ(lib::read_pixel(4, 1), 2);  // the top two bits of byte 81
    EXPECT_EQ(lib::read_pixel(7, 1), 3);
    EXPECT_EQ(lib::draw_end(), p);
  });
}

TEST(ReadPixel, FourPlanesOfOneBit) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    const near_ptr p = lib::picture_create(16, 2, 1, 3);
    const std::uint8_t first[4] = {0x80, 0x00, 0x80, 0x80};
    const std::uint8_t second[4] = {0x01, 0x01, 0x00, 0x01};
    for (unsigned k = 0; k < 4; ++k) {
      // Zeroing first makes the untouched pixels known, such as (1, 0), which must read 0.
      for (std::uint32_t i = 0; i < 4; ++i) plane_byte(p, k, i) = 0;
      plane_byte(p, k, 0) = first[k];
      plane_byte(p, k, 3) = second[k];  // row 1, byte 1
    }
    lib::draw_into_picture(p);
    // A reference to the live state: the checks after later calls see what those calls changed.
    const lib::DrawState& s = lib::draw_state();
    EXPECT_EQ(s.plane_access, lib::plane_access::separate);
    EXPECT_EQ(lib::read_pixel(0, 0), 13);  // 1 + 4 + 8, plane 3 the top bit
    EXPECT_EQ(lib::read_pixel(1, 0), 0);
    // x = 15 is the lowest bit of the row's second byte. Planes 0, 1 and 3 have it set, so the
    // value is 1 + 2 + 8.
    EXPECT_EQ(lib::read_pixel(15, 1), 11);
    // Plane 0 is selected again, and the segment is plane 0's.
    EXPECT_EQ(s.current_plane, 0);
    EXPECT_EQ(s.screen_seg, lib::picture_at(p).data_seg);
    lib::draw_end();
  });
}

TEST(ReadPixel, EightBitsIsTheByte) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    const near_ptr p = lib::picture_create(7, 5, 8, 0);
    // Seven pixels of one byte each give rows of exactly 7 bytes with no padding, 35 in all. The
    // values run from 200 to 234 and so fit a byte without repeating.
    for (std::uint32_t i = 0; i < 35; ++i) plane_byte(p, 0, i) = static_cast<std::uint8_t>(200 + i);
    lib::draw_into_picture(p);
    EXPECT_EQ(lib::read_pixel(0, 0), 200);
    EXPECT_EQ(lib::read_pixel(6, 0), 206);
    EXPECT_EQ(lib::read_pixel(3, 4), 200 + 4 * 7 + 3);
    lib::draw_end();
  });
}

TEST(ReadPixel, OutsideTheClipWindow) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    const near_ptr p = lib::picture_create(10, 6, 1, 3);
    graphics_test::fill_planes(p, 7);
    lib::draw_into_picture(p);
    // The window is 0 to 9 by 0 to 5. The list has the first position beyond each edge and the
    // extremes of a signed 16-bit coordinate, where careless arithmetic could wrap back inside.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {-1, 0}, {10, 0}, {0, 6}, {0, -1}, {-32768, 3}, {32767, 3}, {3, 32767}}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(lib::read_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
                0xFFFF);
    }
    // The last pixel inside the window is still read. Four one-bit planes give at most 15, so
    // 0xFFFF cannot be mistaken for a colour here.
    EXPECT_LE(lib::read_pixel(9, 5), 15);
    lib::draw_end();
  });
}

// A plane larger than 64 KB: its rows past the first 64 KB are read through their
// full offset, never through a wrapped one.
TEST(ReadPixel, RowsPastTheFirst64KbOfAPlane) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    const near_ptr p = lib::picture_create(1000, 100, 8, 0);  // 100,000-byte plane
    graphics_test::fill_planes(p, 3);
    // The offset is 70,005; cut to 16 bits it would be 4,469, where the next line puts a different
    // value.
    plane_byte(p, 0, 70 * 1000 + 5) = 0x5A;
    plane_byte(p, 0, 70 * 1000 + 5 - 65536) = 0xA5;  // where a wrapped offset lands
    lib::draw_into_picture(p);
    EXPECT_EQ(lib::read_pixel(5, 70), 0x5A);

    // Here a row is 500 bytes, so byte 2 of row 140 is at offset 70,002 and holds x = 16 to 23.
    // The value 0x10 sets x = 19 in plane 0 only, giving 1; a wrapped read would find 0xFF in both
    // planes and give 3.
    const near_ptr q = lib::picture_create(4000, 150, 1, 1);  // two 75,000-byte planes
    for (unsigned k = 0; k < 2; ++k) {
      plane_byte(q, k, 140 * 500 + 2) = k == 0 ? 0x10 : 0x00;
      plane_byte(q, k, 140 * 500 + 2 - 65536) = 0xFF;
    }
    lib::draw_into_picture(q);
    EXPECT_EQ(lib::read_pixel(16 + 3, 140), 1);
    EXPECT_EQ(lib::read_pixel(16 + 2, 140), 0);
    // Two pictures were entered, so two calls are needed: the first leaves q, the second leaves p.
    lib::draw_end();
    lib::draw_end();
  });
}

TEST(DrawTarget, NestsAndRestores) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    lib::select_mode('J');
    const std::vector<std::uint8_t> screen = graphics_test::state_bytes();
    const std::uint16_t heap = lib::near_bytes_free();
    const near_ptr first = lib::picture_create(33, 7, 2, 0);
    const near_ptr second = lib::picture_create(9, 3, 1, 3);
    // Measured with both pictures in place but no target entered, so the later comparison counts
    // only the blocks that draw_into_picture takes.
    const std::uint16_t heap_with_pictures = lib::near_bytes_free();
    const lib::DrawState& s = lib::draw_state();

    lib::draw_into_picture(first);
    EXPECT_EQ(s.screen_seg, lib::picture_at(first).data_seg);
    EXPECT_EQ(s.colour_mask, 3);
    const std::vector<std::uint8_t> first_state = graphics_test::state_bytes();
    const near_ptr first_table = s.row_table;
    // 33 pixels of 2 bits are 66 bits, rounded up to 9 bytes a row. Entries are four bytes wide,
    // so row 6 is found at table offset 24 and holds 54.
    EXPECT_EQ(lib::near_ref<lib::Le32>(static_cast<near_ptr>(first_table + 4 * 6)), 6u * 9);
    EXPECT_EQ(lib::target_stack() != 0, true);
    const near_ptr first_save = lib::target_stack();
    EXPECT_EQ(lib::near_ref<lib::TargetSave>(first_save).picture, first);
    // A zero link marks the bottom of the stack; the save made for the second picture links back
    // to this one.
    EXPECT_EQ(lib::near_ref<lib::TargetSave>(first_save).link, 0);

    lib::draw_into_picture(second);
    EXPECT_EQ(lib::near_ref<lib::TargetSave>(lib::target_stack()).link, first_save);
    EXPECT_EQ(s.screen_seg, lib::picture_at(second).data_seg);
    EXPECT_EQ(s.plane_stride, lib::picture_at(second).plane_paras);
    EXPECT_EQ(s.x_max, 8);
    EXPECT_EQ(s.y_max, 2);
    // The mask spans all planes: one bit in each of four planes gives 15, while the first
    // picture's two bits in one plane gave 3.
    EXPECT_EQ(s.colour_mask, 15);

    EXPECT_EQ(lib::draw_end(), second);
    // The whole state is compared byte for byte, so a field that draw_end failed to restore would
    // show up here.
    EXPECT_EQ(graphics_test::state_bytes(), first_state);
    EXPECT_EQ(lib::target_stack(), first_save);
    EXPECT_EQ(lib::draw_end(), first);
    EXPECT_EQ(graphics_test::state_bytes(), screen);
    EXPECT_EQ(lib::target_stack(), 0);
    EXPECT_EQ(lib::near_bytes_free(), heap_with_pictures);  // both blocks of each level back

    EXPECT_EQ(lib::draw_end(), 0);  // an empty stack changes nothing
    EXPECT_EQ(graphics_test::state_bytes(), screen);
    near_ptr a = first, b = second;
    lib::picture_free(b);
    lib::picture_free(a);
    EXPECT_EQ(lib::near_bytes_free(), heap);
    EXPECT_TRUE(heap_check::memory_intact(lib::pc()));
  });
}

TEST(DrawTarget, ColourMaskComesBackAfterAOnePlanePicture) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    lib::select_mode('J');
    const near_ptr p = lib::picture_create(8, 1, 1, 0);
    lib::draw_into_picture(p);
    EXPECT_EQ(lib::draw_state().colour_mask, 1);
    lib::draw_end();
    EXPECT_EQ(lib::draw_state().colour_mask, 15);
    EXPECT_EQ(lib::draw_state().extra_planes, 3);
  });
}

// A picture taller than one near block's worth of row entries ends the run with a
// message instead of writing a wrapped-round table past its block.
TEST(DrawTarget, RowTableTooLargeForTheNearHeap) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  bool returned = false;
  // The abort ends the run from within draw_into_picture, so control does not reach the assignment
  // after it. The flag is captured by reference so that this can be checked once run has handed
  // back its exit code.
  const int code = pc.run([&] {
    const near_ptr p = lib::picture_create(8, 16192, 1, 0);  // 64,768 bytes of entries
    lib::draw_into_picture(p);
    returned = true;
  });
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(returned);
  EXPECT_EQ(pc.console, "\r\nABORT:- PICTURE TOO TALL FOR ITS ROW TABLE!\r\n");
}

TEST(PlaneSelection, PortWritesOfEachKind) {
  // Each case lists the exact writes in order, an index write followed by its data write. Kind 2
  // sends the mask 1 << plane and then the plane number for reading. Kind 3 works with pairs of
  // planes: plane 3 gives the mask 3 << 6 = 0xC0 and the read number 6. Kind 4 clears one bit in
  // each of its values: for plane 2, bit 6 gives 0xBF and bit 2 of the low half gives 0x4B.
  const struct {
    const char* name;
    std::uint8_t kind, plane;
    std::vector<PortWrite> writes;
  } cases[] = {
      {"packed", 0, 2, {}},
      {"separate", 1, 2, {}},
      {"EGA plane 2",
       2,
       2,
       {{0x3C4, 2}, {0x3C5, 0x04}, {0x3CE, 1}, {0x3CF, 0}, {0x3CE, 4}, {0x3CF, 2}}},
      {"EGA plane 0",
       2,
       0,
       {{0x3C4, 2}, {0x3C5, 0x01}, {0x3CE, 1}, {0x3CF, 0}, {0x3CE, 4}, {0x3CF, 0}}},
      {"EGA pairs plane 1",
       3,
       1,
       {{0x3C4, 2}, {0x3C5, 0x0C}, {0x3CE, 1}, {0x3CF, 0}, {0x3CE, 4}, {0x3CF, 2}}},
      {"EGA pairs plane 3",
       3,
       3,
       {{0x3C4, 2}, {0x3C5, 0xC0}, {0x3CE, 1}, {0x3CF, 0}, {0x3CE, 4}, {0x3CF, 6}}},
      {"InColor plane 2", 4, 2, {{0x3B4, 0x18}, {0x3B5, 0xBF}, {0x3B4, 0x19}, {0x3B5, 0x4B}}},
      {"InColor plane 0", 4, 0, {{0x3B4, 0x18}, {0x3B5, 0xEF}, {0x3B4, 0x19}, {0x3B5, 0x4E}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    graphics_test::use_graphics(pc);
    std::size_t writes_before = 0;
    pc.run([&] {
      lib::select_mode('I');  // kind 1, stride 0x400, from segment 0xB800
      lib::DrawState& s = lib::draw_state();
      // Plane and segment are set together because kind 1 moves the segment by the difference
      // between the planes. From plane 3 to plane 2 it must step back by 0x400, from 0xC400 to
      // 0xC000.
      s.current_plane = 3;
      s.screen_seg = 0xB800 + 3 * 0x400;
      // Taken after the mode is set, so the writes of select_mode stay out of the comparison.
      writes_before = lib::pc().port_writes().size();
      lib::select_plane_of_kind(c.kind, c.plane);
      EXPECT_TRUE(lib::pc().cpu.interrupts);
      // Packed memory has no planes to choose from, so kind 0 must leave both the plane and the
      // segment alone.
      if (c.kind == 0) {
        EXPECT_EQ(s.current_plane, 3);
        EXPECT_EQ(s.screen_seg, 0xB800 + 3 * 0x400);
      } else {
        EXPECT_EQ(s.current_plane, c.plane);
      }
      if (c.kind == 1) {
        EXPECT_EQ(s.screen_seg, 0xB800 + c.plane * 0x400);  // a signed step
      }
    });
    const auto& all = pc.machine->port_writes();
    EXPECT_EQ(std::vector<PortWrite>(all.begin() + writes_before, all.end()), c.writes);
  }
}

// On an EGA screen read_pixel walks the planes from the top down through the
// adapter's registers and leaves plane 0 selected; draw_end selects the restored
// plane again.
TEST(PlaneSelection, ReadPixelAndDrawEndOnAnEgaScreen) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  std::size_t before_read = 0, before_end = 0, after_end = 0;
  std::uint16_t value = 0;
  pc.run([&] {
    lib::select_mode('J');
    // The top line, y = 199, starts at offset 0, and 0x80 is its leftmost pixel. With that bit
    // read as 1 in all four planes, the pixel is 15.
    lib::pc().mem.write8(0xA000, 0, 0x80);  // the same byte whatever plane is mapped
    before_read = lib::pc().port_writes().size();
    value = lib::read_pixel(0, 199);
    EXPECT_EQ(lib::draw_state().current_plane, 0);
    const near_ptr p = lib::picture_create(8, 1, 1, 0);
    lib::draw_into_picture(p);
    // Taken after the picture is entered, so the difference from before_read covers more than the
    // pixel read: it also requires that creating and entering a picture write to no port.
    before_end = lib::pc().port_writes().size();
    lib::draw_end();
    after_end = lib::pc().port_writes().size();
  });
  EXPECT_EQ(value, 15);
  const auto& w = pc.machine->port_writes();
  // Four planes take six writes each. In every group, write 1 carries the plane mask and write 5
  // the number of the plane to read, going from plane 3 down to 0.
  ASSERT_EQ(before_end - before_read, 4u * 6);
  for (unsigned i = 0; i < 4; ++i) {
    const std::uint8_t plane = static_cast<std::uint8_t>(3 - i);
    EXPECT_EQ(w[before_read + 6 * i + 1],
              (PortWrite{0x3C5, static_cast<std::uint8_t>(1 << plane)}));
    EXPECT_EQ(w[before_read + 6 * i + 5], (PortWrite{0x3CF, plane}));
  }
  ASSERT_EQ(after_end - before_end, 6u);
  EXPECT_EQ(w[before_end + 1], (PortWrite{0x3C5, 1}));
}

TEST(PlaneSelection, Walking) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    const near_ptr one = lib::picture_create(8, 2, 2, 0);
    lib::draw_into_picture(one);
    // With a single plane there is nowhere to step, so both directions report false and the last
    // plane is also plane 0.
    EXPECT_FALSE(lib::select_next_plane());
    EXPECT_FALSE(lib::select_prev_plane());
    lib::select_last_plane();
    EXPECT_EQ(lib::draw_state().current_plane, 0);
    lib::draw_end();

    const near_ptr four = lib::picture_create(8, 2, 1, 3);
    lib::draw_into_picture(four);
    const lib::DrawState& s = lib::draw_state();
    const std::uint16_t base = lib::picture_at(four).data_seg;
    const std::uint16_t stride = lib::picture_at(four).plane_paras;
    EXPECT_FALSE(lib::select_prev_plane());
    // Each step moves the segment by one plane's size in paragraphs, so the segment always equals
    // the base plus n strides.
    for (unsigned n = 1; n <= 3; ++n) {
      EXPECT_TRUE(lib::select_next_plane());
      EXPECT_EQ(s.current_plane, n);
      EXPECT_EQ(s.screen_seg, base + n * stride);
    }
    // Stepping past the last plane reports false and stays on plane 3 instead of wrapping round to
    // 0.
    EXPECT_FALSE(lib::select_next_plane());
    EXPECT_EQ(s.current_plane, 3);
    lib::select_first_plane();
    EXPECT_EQ(s.screen_seg, base);
    lib::select_last_plane();
    EXPECT_EQ(s.screen_seg, base + 3 * stride);
    EXPECT_TRUE(lib::select_prev_plane());
    EXPECT_EQ(s.current_plane, 2);
    lib::draw_end();
  });
}

}  // namespace
