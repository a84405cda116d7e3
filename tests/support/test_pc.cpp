/*
 * Ties a machine profile to the test object's own clock, console string and directory, then builds
 * a new machine from that profile for each run. The machine stays after the run, until the next
 * run replaces it, while the console text keeps growing from run to run.
 */
#include "tests/support/test_pc.h"

#include <cstdlib>
#include <cstring>

#include "lib/start/strings.h"

namespace test_pc {

bool portable_forms_asked() {
  const char* asked = std::getenv("TEST_PORTABLE_FORMS");
  return asked != nullptr && std::strcmp(asked, "1") == 0;
}

TestPc::TestPc() {
  // Both callbacks hold this object's address, so it must stay in place while the profile is in
  // use.
  profile.clock = [this] { return clock; };
  profile.console = [this](const std::uint8_t* b, std::size_t n) {
    console.append(reinterpret_cast<const char*>(b), n);
  };
  profile.working_directory = dir.path();
  profile.record_port_writes = true;
  profile.portable_forms = portable_forms_asked();
}

int TestPc::run_main(const lib::MainFunction& main, const std::vector<std::string>& words) {
  machine = std::make_unique<platform::Machine>(profile);
  return lib::run_program(*machine, data, words, main);
}

int TestPc::run(const std::function<void()>& body, const std::vector<std::string>& words) {
  return run_main(
      [&](std::uint16_t, lib::near_ptr) {
        body();
        return 0;
      },
      words);
}

NearString::NearString(const std::string& text)
    : space_(static_cast<std::uint16_t>(text.size() + 1)) {
  // The loop goes one step past the text to write the NUL: "abc" takes 4 bytes.
  for (std::size_t i = 0; i <= text.size(); ++i)
    lib::set_near_byte(static_cast<lib::near_ptr>(address() + i),
                       i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

std::string near_string(lib::near_ptr p) {
  std::string out;
  for (std::uint8_t c; (c = lib::near_byte(static_cast<lib::near_ptr>(p + out.size()))) != 0;)
    out += static_cast<char>(c);
  return out;
}

}  // namespace test_pc
