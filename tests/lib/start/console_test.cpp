#include "lib/start/console.h"

#include <gtest/gtest.h>

#include "lib/files/handles.h"
#include "tests/support/test_pc.h"

namespace {

// Standard output starts in text mode, which turns every LF into CR LF; the
// drivers switch it to binary first so their explicit CR LF pairs pass unchanged.
TEST(Console, StandardOutputTranslatesUntilMarkedBinary) {
  test_pc::TestPc pc;
  const int code = pc.run([] {
    lib::print_line(lib::text(lib::Text::abort_prefix));
    lib::handle_mode()[1] = lib::handle_kind::binary;
    lib::print_line(lib::text(lib::Text::abort_prefix));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.console, "\r\r\nABORT:- \r\r\n\r\nABORT:- \r\n");
}

}  // namespace

namespace {

using test_pc::NearString;

void binary_stdout() { lib::handle_mode()[1] = lib::handle_kind::binary; }

TEST(Console, SilentModeSilencesOnlyTheConsoleChannel) {
  test_pc::TestPc pc;
  pc.run([] {
    binary_stdout();
    NearString hello("hello");
    lib::silent_mode() = 1;
    lib::print_line(hello);
    lib::print_text(hello);
    lib::print_unsigned(42);
    lib::dos_print(hello);
    lib::dos_print_unsigned(7);
    lib::silent_mode() = 0;
    lib::print_line(NearString(""));
    lib::print_unsigned(0);
    lib::print_text(hello);
  });
  EXPECT_EQ(pc.console, "hello7\r\n0hello");
}

TEST(Console, DecimalNumbers) {
  test_pc::TestPc pc;
  pc.run([] {
    for (std::uint16_t n : {0, 9, 10, 65535}) {
      lib::dos_print_unsigned(n);
      lib::dos_print(lib::text(lib::Text::line_end));
    }
  });
  EXPECT_EQ(pc.console, "0\r\n9\r\n10\r\n65535\r\n");
}

// dos_print shows the text up to its NUL (or an earlier '$') and leaves it unchanged.
TEST(Console, DosPrintRestoresTheString) {
  test_pc::TestPc pc;
  std::string after;
  pc.run([&] {
    NearString s("cost $5");
    lib::dos_print(s);
    after = test_pc::near_string(s);
  });
  EXPECT_EQ(pc.console, "cost ");
  EXPECT_EQ(after, "cost $5");
}

TEST(Console, AbortWithMessage) {
  test_pc::TestPc pc;
  bool returned = false;
  const int code = pc.run([&] {
    lib::silent_mode() = 1;
    lib::abort_with_message(lib::text(lib::Text::too_many_parameters));
    returned = true;
  });
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(returned);
  EXPECT_EQ(pc.console, "\r\nABORT:- TO MANY PARAMETERS!\r\n");
}

}  // namespace
