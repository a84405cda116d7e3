#include "readers/load_picture.h"

#include "lib/files/transfers.h"
#include "lib/start/notes.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"
#include "readers/readers.h"

namespace readers {

near_ptr load_picture(std::uint16_t handle) {
  load_status() = load_result::ok;
  rows_missing() = 0;
  // What a load leaves for the driver's notes is the last file's alone: a PCX after a
  // GIF of several images holds one.
  readers_data.bss().gif.more_images = 0;
  header_colours_unused() = 0;
  lib::take_load_detail();   // what an earlier refusal left unreported is not this file's
  lib::StackSpace first(4);  // 3 bytes, the stack moves in words
  if (lib::file_read(handle, first.address(), 3) != 0 || seek_back(handle, 3) != 0) {
    load_status() = load_result::bad_file;
    return load_failed;
  }
  // Case-sensitive: "gif" is not a GIF file.
  const bool gif = lib::near_byte(first.address()) == 'G' &&
                   lib::near_byte(first.address() + 1) == 'I' &&
                   lib::near_byte(first.address() + 2) == 'F';
  return gif ? load_gif(handle) : load_block(handle);
}

}  // namespace readers
