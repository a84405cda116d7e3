// Where a name typed on the command line gets its extensions. Only the file-name part
// (after the last '\', '/' or ':') counts: a '.' in a directory name such as "..\a" or
// "./pics/a" neither stops an extension from being added nor cuts the output name, so
// the picture always lands beside its source.
#pragma once

#include "lib/start/data_segment.h"

namespace kelvat {

// The start of the file-name part of a name.
lib::near_ptr file_name_part(lib::near_ptr name);
// Whether the file-name part holds a '.'.
bool has_extension(lib::near_ptr name);
// destination = name with the extension added when the file-name part has none.
void name_with_default_extension(lib::near_ptr destination, lib::near_ptr name,
                                 lib::near_ptr extension);
// destination = name cut at the first '.' of its file-name part, then ".pic".
void output_name_for(lib::near_ptr destination, lib::near_ptr name);

}  // namespace kelvat
