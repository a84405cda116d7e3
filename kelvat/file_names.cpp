/*
 * Derives source and output names in near-memory buffers the caller supplies, each time looking
 * for a '.' only after the last separator.
 */
#include "kelvat/file_names.h"

#include "kelvat/kelvat_data.h"
#include "lib/start/strings.h"

namespace kelvat {

lib::near_ptr file_name_part(lib::near_ptr name) {
  lib::near_ptr part = name;
  for (lib::near_ptr p = name;; p = static_cast<lib::near_ptr>(p + 1)) {
    const std::uint8_t c = lib::near_byte(p);
    if (c == 0) break;
    // "c:pics\a.tga" moves part twice, ending at "a.tga"; a name ending in a separator leaves it
    // at the NUL, an empty part.
    if (c == '\\' || c == '/' || c == ':') part = static_cast<lib::near_ptr>(p + 1);
  }
  return part;
}

bool has_extension(lib::near_ptr name) { return lib::find_char(file_name_part(name), '.') != 0; }

void name_with_default_extension(lib::near_ptr destination, lib::near_ptr name,
                                 lib::near_ptr extension) {
  lib::string_copy(destination, name);
  // A bare trailing '.' counts as an extension, so "a." stays as it is.
  if (!has_extension(destination)) lib::string_append(destination, extension);
}

void output_name_for(lib::near_ptr destination, lib::near_ptr name) {
  lib::string_copy(destination, name);
  // Only the last extension is replaced, so frame.001.tga and frame.002.tga keep
  // their pictures apart.
  const lib::near_ptr dot = lib::find_last_char(file_name_part(destination), '.');
  // Ending the string at the dot makes the append start there: "a.001.tga" becomes "a.001", then
  // "a.001.pic".
  if (dot != 0) lib::set_near_byte(dot, 0);
  lib::string_append(destination, text(KelvatText::extension_pic));
}

}  // namespace kelvat
