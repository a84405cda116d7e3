// No output of a run may replace one of its sources: a source that an output of the
// same run would replace is lost the moment that output is written. So before the
// first output is written, every output name of the run is held against every source,
// by the one name DOS gives each file (function 60h): the same name whatever its case,
// and the same file under any name, so that symbolic and hard links count too.
//
// The names are kept in host memory: the PC programs made no such check, and what it
// keeps must not take room that the PC's own figures of free memory count.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "lib/start/near_access.h"

namespace lib {

class RunNames {
 public:
  struct Clash {
    std::string source;     // the source an output would replace
    std::string output_of;  // the source whose output that is
    bool own() const { return source == output_of; }
  };

  // Adds one source, as it is opened (or would be), with its output's name; gives the
  // first clash with what the run holds so far, this pair included.
  std::optional<Clash> add(near_ptr source, near_ptr output);

 private:
  std::unordered_map<std::string, std::string> sources_;  // identity -> source name
  std::unordered_map<std::string, std::string> outputs_;  // identity -> whose output
};

// "a.tga would be replaced by the output picture of a.pic: rename it first." on the
// console, or, for a source that its own output would replace, the text given.
void print_clash(const RunNames::Clash& clash, near_ptr own_output_text);

}  // namespace lib
