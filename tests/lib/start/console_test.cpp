#include <gtest/gtest.h>

#include "lib/files/handles.h"
#include "lib/start/console.h"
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
