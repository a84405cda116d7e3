#include "zorvel/zorvel_driver.h"

#include <string>

#include "lib/files/handles.h"
#include "lib/files/run_names.h"
#include "lib/files/transfers.h"
#include "lib/graphics/graphics_data.h"
#include "lib/picture/picture.h"
#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/program_exit.h"
#include "lib/start/source_runs.h"
#include "lib/start/startup.h"
#include "lib/start/strings.h"
#include "lib/start/timer.h"
#include "lib/start/wildcards.h"
#include "readers/load_picture.h"
#include "readers/reader_data.h"
#include "zorvel/targa_export.h"
#include "zorvel/zorvel_data.h"

namespace zorvel {

namespace {

using lib::near_ptr;

constexpr std::uint16_t standard_output = 1;

[[noreturn]] void usage_exit() {
  for (std::uint16_t i = 0; i < usage_lines; ++i) lib::print_line(usage_line(i));
  lib::program_exit(1);
}

// The start of the file-name part: what follows the last '\', '/' or ':'. Only that
// part decides about extensions, so a '.' in a directory name such as "..\a" neither
// keeps ".pic" off nor moves the output away from its source.
near_ptr file_name_part(near_ptr name) {
  near_ptr part = name;
  for (near_ptr p = name;; p = static_cast<near_ptr>(p + 1)) {
    const std::uint8_t c = lib::near_byte(p);
    if (c == 0) break;
    if (c == '\\' || c == '/' || c == ':') part = static_cast<near_ptr>(p + 1);
  }
  return part;
}

// A name that its buffer cannot hold is refused rather than cut into another name.
[[noreturn]] void name_too_long(near_ptr name) {
  lib::print_text(name);
  lib::print_line(text(ZorvelText::name_too_long));
  lib::note_failure("cannot convert", name, "too long a file name");
  lib::program_exit(1);
}

[[noreturn]] void refuse_load(near_ptr name, readers::LoadStatus status) {
  ZorvelText why = ZorvelText::load_other;
  switch (status) {
    case readers::LoadStatus::bad_file:
      why = ZorvelText::load_bad_file;
      break;
    case readers::LoadStatus::no_picture:
      why = ZorvelText::load_no_memory;
      break;
    case readers::LoadStatus::no_data_buffer:
      why = ZorvelText::load_no_data_buffer;
      break;
    case readers::LoadStatus::no_pixels:
      why = ZorvelText::no_pixels;
      break;
    default:
      break;
  }
  lib::print_text(text(ZorvelText::cannot_load));
  lib::print_text(name);
  lib::print_line(text(why));
  // Where the reader saw the file go wrong, when it said, is the reason in words; the
  // reader's detail is a reason, so never silenced.
  const std::string detail = lib::take_load_detail();
  lib::note_failure("cannot load", name, detail.empty() ? lib::reason_text(text(why)) : detail);
  lib::program_exit(1);
}

// A picture that loaded but whose pixels no colour rule covers is refused as a source
// that does not load, before its output exists, naming what its pixels are.
[[noreturn]] void refuse_colouring(near_ptr name, near_ptr picture) {
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint16_t bits = p.bits;
  const std::uint16_t planes = p.extra_planes + 1u;
  lib::picture_free(picture);
  const near_ptr layout =
      text(planes == 1 ? ZorvelText::no_colouring_plane : ZorvelText::no_colouring_planes);
  lib::print_text(text(ZorvelText::cannot_load));
  lib::print_text(name);
  lib::print_text(text(ZorvelText::no_colouring_bits));
  lib::print_unsigned(bits);
  lib::print_text(text(ZorvelText::no_colouring_in));
  lib::print_unsigned(planes);
  lib::print_line(layout);
  std::string why = lib::reason_text(text(ZorvelText::no_colouring_bits)) + std::to_string(bits) +
                    lib::host_text(text(ZorvelText::no_colouring_in)) + std::to_string(planes) +
                    lib::host_text(layout);
  why.pop_back();  // the sentence's '.'
  lib::note_failure("cannot load", name, why);
  lib::program_exit(1);
}

// An output that could not be written whole: say so, remove what was written, stop.
// An output still open (handle not 0) is deleted before its close, which leaves the
// earlier file of its name as it was; one whose close failed is gone already, and a
// delete then would take the earlier file.
[[noreturn]] void output_failed(near_ptr output, std::uint16_t status, std::uint16_t handle) {
  lib::note_failure("cannot write", output,
                    status == export_status::too_large
                        ? lib::reason_text(text(ZorvelText::too_large))
                        : std::string("not all of it could be written (is the disk full?)"));
  const bool removed = handle == 0 || lib::file_delete(output) == 0;
  if (handle != 0) lib::file_close(handle);
  lib::set_pending_output(0);
  lib::print_text(text(ZorvelText::cannot_write_output));
  lib::print_text(output);
  if (status == export_status::too_large) lib::print_text(text(ZorvelText::too_large));
  lib::print_line(text(removed ? ZorvelText::output_removed : ZorvelText::output_not_removed));
  lib::program_exit(1);
}

// What the PC printed nothing about but a user should know: a file whose picture data
// end early, and a GIF of several images, of which only the first is converted.
void note_what_was_left_out(near_ptr source, const readers::LoadOutcome& loaded) {
  std::string name = "'";
  name += lib::host_text(source);
  name += '\'';
  const std::uint32_t missing = loaded.rows_missing;
  if (missing != 0) {
    const std::uint32_t height = lib::picture_at(loaded.picture).height;
    std::string line = name;
    line += ": the picture data end early: ";
    line += std::to_string(missing);
    line += " of ";
    line += std::to_string(height);
    line += missing == 1 ? " rows is" : " rows are";
    line += " not complete; what is missing shows colour 0";
    lib::note(line);
  }
  if (loaded.more_images)
    lib::note(name + " holds more than one image: only the first is converted");
  if (loaded.header_colours_unused)
    lib::note(name +
              ": a 4-colour PCX is shown in the CGA's colours (palette 2 on black); the "
              "colours its header holds are not used");
}

void convert_source(near_ptr name) {
  const std::uint16_t input = open_input_file(name);
  const near_ptr source = lib::near_address(globals().source_name);
  const near_ptr output = lib::near_address(globals().output_name);
  if (!output_name_for(output, name)) {
    lib::file_close(input);
    name_too_long(name);
  }
  const readers::LoadOutcome loaded = readers::load_picture(input);
  lib::file_close(input);
  if (!loaded.loaded()) refuse_load(source, loaded.status);
  near_ptr picture = loaded.picture;
  {
    const lib::Picture& p = lib::picture_at(picture);
    if (!has_colouring(p.bits, p.extra_planes)) refuse_colouring(source, picture);
    // A file of the header alone would announce a picture and hold none.
    if (p.width == 0 || p.height == 0) {
      lib::picture_free(picture);
      lib::print_text(text(ZorvelText::cannot_load));
      lib::print_text(source);
      lib::print_line(text(ZorvelText::no_pixels));
      lib::note_failure("cannot load", source, lib::reason_text(text(ZorvelText::no_pixels)));
      lib::program_exit(1);
    }
  }
  note_what_was_left_out(source, loaded);

  const std::uint16_t handle = lib::file_open(output, "wb");
  if (handle == 0) {
    const std::string why = lib::dos_error_words(lib::file_error());
    lib::picture_free(picture);
    lib::print_text(text(ZorvelText::cannot_create_output));
    lib::print_line(output);
    lib::note_failure("cannot create", output, why);
    lib::program_exit(1);
  }
  // Whatever ends the run from here on (a memory message during the export, say)
  // removes the file rather than leave it half written.
  lib::set_pending_output(output);
  const std::uint16_t status = export_picture(handle, picture);
  lib::picture_free(picture);
  if (status != export_status::ok) output_failed(output, status, handle);
  if (lib::file_close(handle) < 0) output_failed(output, export_status::write_failed, 0);
  lib::set_pending_output(0);
}

// The source's name as it is opened: ".pic" added to a name without '.'. False when
// the buffer cannot hold it.
bool source_name_for(near_ptr buffer, near_ptr name) {
  const bool add_extension = lib::find_char(file_name_part(name), '.') == 0;
  const std::uint32_t length = lib::string_length(name) + (add_extension ? 4u : 0u);
  if (length >= source_name_size) return false;
  lib::string_copy(buffer, name);
  if (add_extension) lib::string_append(buffer, text(ZorvelText::extension_pic));
  return true;
}

// Before the first conversion: a source that an output of this run would replace (a
// GIF called x.tga beside x.gif, or a link to a source) refuses the run, since it
// would be lost the moment that output is written. A name too long for its buffer is
// refused at its turn, as before.
void refuse_clashing_names(std::uint16_t first_source, std::uint16_t count, near_ptr vector) {
  const near_ptr source = lib::near_address(globals().source_name);
  const near_ptr output = lib::near_address(globals().output_name);
  lib::RunNames names;
  for (std::uint16_t i = first_source; i < count; ++i) {
    const near_ptr name = lib::argument(vector, i);
    if (!source_name_for(source, name) || !output_name_for(output, name)) continue;
    if (const auto clash = names.add(source, output)) {
      lib::print_clash(*clash, text(ZorvelText::replaced_by_output));
      lib::program_exit(1);
    }
  }
}

}  // namespace

std::uint16_t open_input_file(near_ptr name) {
  const near_ptr buffer = lib::near_address(globals().source_name);
  if (!source_name_for(buffer, name)) name_too_long(name);
  const std::uint16_t handle = lib::file_open(buffer, "rb");
  if (handle == 0) {
    const std::string why = lib::dos_error_words(lib::file_error());
    lib::print_text(text(ZorvelText::cannot_open_input));
    lib::note_failed_opens();
    lib::note_failure("cannot open", buffer, why);  // when the host's reason named nothing
    lib::program_exit(1);
  }
  lib::print_text(text(ZorvelText::converting));
  lib::print_line(buffer);
  return handle;
}

bool output_name_for(near_ptr destination, near_ptr name) {
  // Only the last extension is replaced: scan.001.gif and scan.002.gif must not both
  // become scan.tga.
  const near_ptr dot = lib::find_last_char(file_name_part(name), '.');
  const std::uint16_t kept =
      dot != 0 ? static_cast<std::uint16_t>(dot - name) : lib::string_length(name);
  if (std::uint32_t{kept} + 4 >= output_name_size) return false;
  lib::move_bytes(name, destination, kept);
  lib::set_near_byte(static_cast<near_ptr>(destination + kept), 0);
  lib::string_append(destination, text(ZorvelText::extension_tga));
  return true;
}

int zorvel_main(std::uint16_t count, near_ptr vector) {
  lib::ElapsedTimer timer{};
  lib::timer_start(timer);
  globals().mono_expansion_built = 0;
  prepare_targa_header();
  lib::handle_mode()[standard_output] = lib::handle_kind::binary;
  lib::expand_arguments(count, vector);
  if (count < 2) usage_exit();

  std::uint16_t first_source = 1;
  for (; first_source < count; ++first_source) {
    const near_ptr word = lib::argument(vector, first_source);
    if (lib::ends_switches(word)) {
      ++first_source;
      break;
    }
    if (!lib::is_switch(word)) break;
    if (lib::to_lower(lib::near_byte(static_cast<near_ptr>(word + 1))) != 's') usage_exit();
    lib::silent_mode() = 1;
  }
  lib::release_notes();

  lib::print_line(text(ZorvelText::banner));
  refuse_clashing_names(first_source, count, vector);
  for (std::uint16_t i = first_source; i < count; ++i) {
    const near_ptr name = lib::argument(vector, i);
    lib::convert_one_source(name, [name] { convert_source(name); });
  }

  if (lib::silent_mode() == 0) {
    lib::timer_stop(timer);
    lib::print_text(text(ZorvelText::time_before));
    lib::print_text(lib::timer_format(timer));
    lib::print_line(text(ZorvelText::execution_time));
  }
  lib::finish_sources(static_cast<std::uint16_t>(count - first_source));
  return 0;
}

lib::ProgramData program_data() {
  return lib::ProgramData{
      {lib::graphics_data.image(), readers::readers_data.image(), zorvel_data.image()}};
}

void zorvel_entry() { lib::program_start(zorvel_main); }

}  // namespace zorvel
