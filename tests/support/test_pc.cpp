#include "tests/support/test_pc.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lib/start/strings.h"

namespace test_pc {

bool portable_forms_asked() {
  const char* asked = std::getenv("TEST_PORTABLE_FORMS");
  return asked != nullptr && std::strcmp(asked, "1") == 0;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dospc-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

TestPc::TestPc() {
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
