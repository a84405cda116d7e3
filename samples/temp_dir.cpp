/*
 * Creates a uniquely named folder on construction, resolves every file name against it, and
 * deletes the whole tree on destruction.
 */
#include "samples/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace samples {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dospc-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so path_ can take the name only afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored rather than thrown out of the destructor.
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

void TempDir::clear() const {
  for (const auto& e : std::filesystem::directory_iterator(path_))
    std::filesystem::remove_all(e.path());
}

}  // namespace samples
