// The row reader against read_pixel, the reference, over every layout it serves.
#include <gtest/gtest.h>

#include <vector>

#include "lib/graphics/draw_target.h"
#include "lib/graphics/graphics_data.h"
#include "lib/graphics/video_modes.h"
#include "lib/picture/picture.h"
#include "tests/lib/graphics/graphics_fixture.h"

namespace {

using lib::near_ptr;

// Windows of a row: the whole row, a one-pixel start and end, and pieces that start
// and end inside a byte.
std::vector<std::pair<int, int>> windows(int width) {
  std::vector<std::pair<int, int>> w{{0, width}, {0, 1}, {width - 1, 1}};
  for (int x0 : {1, 2, 3, 5, 7, 9}) {
    if (x0 >= width) continue;
    // The last count reaches the right edge, and the check below drops those that pass it, so each
    // window lies inside the row: width 7 from x0 5 keeps 1, 2 and 2 again.
    for (int count : {1, 2, 3, 6, 11, 17, width - x0}) {
      if (count > 0 && x0 + count <= width) w.push_back({x0, count});
    }
  }
  return w;
}

// Every row, every window: the same indices as read_pixel, and the same state after.
void expect_rows_match(std::uint16_t width, std::uint16_t height) {
  for (int y = 0; y < height; ++y) {
    for (const auto& [x0, count] : windows(width)) {
      // The size of got is what tells the row reader how many pixels to read. Its 0xEE filling
      // makes a pixel that was left unwritten show up as a difference.
      std::vector<std::uint8_t> want(count), got(count, 0xEE);
      for (int i = 0; i < count; ++i) {
        const std::uint16_t v =
            lib::read_pixel(static_cast<std::int16_t>(x0 + i), static_cast<std::int16_t>(y));
        ASSERT_LE(v, 0xFF);
        want[i] = static_cast<std::uint8_t>(v);
      }
      // Taken after read_pixel has run, not before it: the row reader must leave the state as the
      // single reads left it, down to the selected plane.
      const std::vector<std::uint8_t> state = graphics_test::state_bytes();
      ASSERT_TRUE(
          lib::read_pixel_row(static_cast<std::int16_t>(y), static_cast<std::int16_t>(x0), got));
      ASSERT_EQ(got, want) << "row " << y << " from " << x0 << ", " << count << " pixels";
      ASSERT_EQ(graphics_test::state_bytes(), state);
    }
  }
}

TEST(ReadPixelRow, SameAsReadPixelForEveryPictureLayout) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    lib::select_mode('J');
    std::uint32_t seed = 1;
    // Up to eight planes are combined with depths that include 3 and 5, whose pixels can cross a
    // byte boundary. At 1 bit, widths such as 13 or 65 leave the last byte of a row partly used.
    for (const std::uint8_t bits : {1, 2, 4, 8, 3, 5}) {
      for (const std::uint8_t extra : {0, 1, 2, 3, 7}) {
        for (const std::uint16_t width : {1, 3, 7, 8, 13, 33, 65}) {
          SCOPED_TRACE(testing::Message()
                       << "bits " << int{bits} << " planes " << extra + 1 << " width " << width);
          near_ptr p = lib::picture_create(width, 3, bits, extra);
          graphics_test::fill_planes(p, ++seed);
          lib::draw_into_picture(p);
          expect_rows_match(width, 3);
          lib::draw_end();
          lib::picture_free(p);
        }
      }
    }
  });
}

// The selected plane does not matter: a kind-1 target left on its top plane reads
// the same and ends on plane 0, as read_pixel does.
TEST(ReadPixelRow, FromAnotherSelectedPlane) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    near_ptr p = lib::picture_create(21, 2, 1, 3);
    graphics_test::fill_planes(p, 99);
    lib::draw_into_picture(p);
    std::vector<std::uint16_t> want;
    for (int x = 0; x < 21; ++x) want.push_back(lib::read_pixel(static_cast<std::int16_t>(x), 1));
    // The expected pixels were read first, because this call leaves the top plane, 3, selected.
    // The row read must not start from whatever plane it finds, and must end on plane 0 with
    // screen_seg back at the picture's first plane.
    lib::select_last_plane();
    std::vector<std::uint8_t> got(21);
    ASSERT_TRUE(lib::read_pixel_row(1, 0, got));
    EXPECT_EQ(std::vector<std::uint16_t>(got.begin(), got.end()), want);
    EXPECT_EQ(lib::draw_state().current_plane, 0);
    EXPECT_EQ(lib::draw_state().screen_seg, lib::picture_at(p).data_seg);
    lib::draw_end();
  });
}

// Planes larger than 64 KB, rows past the first 64 KB read through the full offset.
TEST(ReadPixelRow, SameAsReadPixelPastTheFirst64Kb) {
  // One plane of each picture passes 65536 bytes: 500 bytes a row times 140 rows is 70000 for the
  // first, and 1050 times 70 is 73500 for the second. Their last rows start beyond that limit too,
  // at 69500 and 72450, so a 16-bit offset would read the wrong place.
  const struct {
    std::uint16_t width, height;
    std::uint8_t bits, extra;
  } cases[] = {{4000, 140, 1, 3}, {2100, 70, 4, 0}, {1001, 70, 8, 0}, {3000, 90, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << int{c.bits});
    test_pc::TestPc pc;
    graphics_test::use_graphics(pc);
    pc.run([&] {
      near_ptr p = lib::picture_create(c.width, c.height, c.bits, c.extra);
      graphics_test::fill_planes(p, c.width);
      lib::draw_into_picture(p);
      for (const int y : {0, c.height / 2, c.height - 1}) {
        std::vector<std::uint8_t> got(c.width);
        ASSERT_TRUE(lib::read_pixel_row(static_cast<std::int16_t>(y), 0, got));
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(got[x],
                    lib::read_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)))
              << x << "," << y;
      }
      lib::draw_end();
    });
  }
}

// Screen targets: banked packed and kind-1 screens through the row table, and an
// EGA screen, whose registers see the same writes as read_pixel gives them.
TEST(ReadPixelRow, SameAsReadPixelOnScreens) {
  for (const char letter : {'A', 'B', 'I', 'H', 'L', 'J', 'N', '1'}) {
    SCOPED_TRACE(letter);
    test_pc::TestPc pc;
    graphics_test::use_graphics(pc);
    pc.run([&] {
      lib::select_mode(letter);
      // Fills three 64 KB segments from one generator, taking different bits for each so that they
      // differ from one another. It runs after select_mode, so nothing the mode switch does to
      // memory can undo it.
      std::uint32_t v = 12345;
      for (std::uint32_t i = 0; i < 0x10000; ++i) {
        v = v * 1103515245u + 12345u;
        lib::pc().mem.write8(0xA000, static_cast<std::uint16_t>(i),
                             static_cast<std::uint8_t>(v >> 16));
        lib::pc().mem.write8(0xB000, static_cast<std::uint16_t>(i),
                             static_cast<std::uint8_t>(v >> 8));
        lib::pc().mem.write8(0xD000, static_cast<std::uint16_t>(i),
                             static_cast<std::uint8_t>(v >> 4));
      }
      const lib::DrawState& s = lib::draw_state();
      const std::uint16_t width = s.max_x + 1;
      // Both max_x and max_y are the last valid column and row, hence the + 1 above. Adding 0
      // turns max_y into an int like the other entries, since the braced list needs a single type.
      for (const int y : {0, 1, 2, 3, s.max_y - 1, s.max_y + 0}) {
        std::vector<std::uint16_t> want;
        const std::size_t writes = lib::pc().port_writes().size();
        for (int x = 0; x < width; ++x)
          want.push_back(
              lib::read_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)));
        // Copied at once, because the log goes on growing. The row reader's own slice must later
        // equal this one in order and number, so it may not save port writes compared with reading
        // pixel by pixel.
        const std::vector<platform::PortWrite> pixel_writes(
            lib::pc().port_writes().data() + writes,
            lib::pc().port_writes().data() + lib::pc().port_writes().size());
        std::vector<std::uint8_t> got(width);
        const std::size_t row_writes_from = lib::pc().port_writes().size();
        ASSERT_TRUE(lib::read_pixel_row(static_cast<std::int16_t>(y), 0, got));
        EXPECT_EQ(std::vector<std::uint16_t>(got.begin(), got.end()), want) << "row " << y;
        const std::vector<platform::PortWrite> row_writes(
            lib::pc().port_writes().data() + row_writes_from,
            lib::pc().port_writes().data() + lib::pc().port_writes().size());
        EXPECT_EQ(row_writes, pixel_writes);
      }
    });
  }
}

TEST(ReadPixelRow, RefusesWindowsOutsideTheClip) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    near_ptr p = lib::picture_create(10, 4, 1, 3);
    graphics_test::fill_planes(p, 5);
    lib::draw_into_picture(p);
    const struct {
      int y, x0, count;
    } cases[] = {{0, -1, 3}, {0, 8, 3}, {4, 0, 10}, {-1, 0, 10}, {0, 0, 11}, {2, 9, 2}};
    for (const auto& c : cases) {
      // Each window breaks an edge of the 10 by 4 picture: 8 + 3 ends at 11, and row 4 is one
      // below the last. A refusal is all or nothing, so even columns 8 and 9 stay unwritten.
      std::vector<std::uint8_t> out(c.count, 0xEE);
      EXPECT_FALSE(lib::read_pixel_row(static_cast<std::int16_t>(c.y),
                                       static_cast<std::int16_t>(c.x0), out));
      EXPECT_EQ(out, std::vector<std::uint8_t>(c.count, 0xEE));
    }
    std::vector<std::uint8_t> whole(10);
    EXPECT_TRUE(lib::read_pixel_row(3, 0, whole));
    lib::draw_end();
  });
}

}  // namespace
