// A folder of its own under the host's temporary directory, removed with everything in
// it when the object goes: where the tests and benchmarks write their samples and run
// the programs. Plain C++, no test framework.
#pragma once

#include <string>

namespace samples {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // "" when there is no such file
  bool exists(const std::string& name) const;
  // Removes everything in the folder, so that one folder serves case after case.
  void clear() const;

 private:
  std::string path_;
};

}  // namespace samples
