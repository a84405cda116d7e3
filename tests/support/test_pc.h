// A fresh emulated PC per test: a fake clock, the console captured in a string and
// a temporary working directory. run() loads the library's static data, goes through
// the real start-up and calls the test body as the program's main.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/start/startup.h"
#include "platform/machine.h"
#include "samples/temp_dir.h"

namespace test_pc {

using samples::TempDir;

// Whether this test run asks for the portable forms of the hot loops only. CTest's
// second pass of the unit tests sets TEST_PORTABLE_FORMS=1, so that every machine a
// test builds through this support (its profile's portable_forms) runs the portable
// form of each hot loop, whatever the host's CPU has.
bool portable_forms_asked();

class TestPc {
 public:
  TestPc();

  // Runs body as main; the exit code comes back (0 when body returns).
  int run(const std::function<void()>& body, const std::vector<std::string>& words = {});
  // Runs main with the count and vector start-up built.
  int run_main(const lib::MainFunction& main, const std::vector<std::string>& words = {});

  platform::Profile profile;  // change before run()
  std::uint64_t clock = 0;    // what the fake clock reads, in timer clocks since midnight
  std::string console;        // everything written to the console
  lib::ProgramData data;      // the program's own static data
  TempDir dir;                // the working directory
  std::unique_ptr<platform::Machine> machine;  // the machine of the last run, for inspection
};

// A NUL-terminated copy of text on the program's stack, for as long as it lives.
class NearString {
 public:
  explicit NearString(const std::string& text);
  lib::near_ptr address() const { return space_.address(); }
  operator lib::near_ptr() const { return address(); }

 private:
  lib::StackSpace space_;
};

// The NUL-terminated string at a near address.
std::string near_string(lib::near_ptr p);

}  // namespace test_pc
