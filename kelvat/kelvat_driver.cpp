#include "kelvat/kelvat_driver.h"

#include <string>

#include "kelvat/colour_list.h"
#include "kelvat/convert.h"
#include "kelvat/convert_source.h"
#include "kelvat/file_names.h"
#include "kelvat/kelvat_data.h"
#include "kelvat/palette.h"
#include "kelvat/targa_input.h"
#include "kelvat/vendal_writer.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/program_exit.h"
#include "lib/start/source_runs.h"
#include "lib/start/startup.h"
#include "lib/start/strings.h"
#include "lib/start/timer.h"
#include "lib/start/wildcards.h"

namespace kelvat {

namespace {

constexpr std::uint16_t standard_output = 1;

[[noreturn]] void usage_exit() {
  for (std::uint16_t i = 0; i < usage_lines; ++i) lib::print_line(usage_line(i));
  lib::program_exit(1);
}

[[noreturn]] void message_exit(KelvatText message) {
  lib::print_line(text(message));
  lib::program_exit(1);
}

std::uint16_t upper_case(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint16_t>(c - 'a' + 'A') : c;
}

// After /n and /v: the colours must fit the mode.
void clamp_colours() {
  KelvatInit& s = settings();
  if (s.colour_count > s.mode_colours) {
    s.colour_count = s.mode_colours;
    s.begin_colour = 0;
  } else if (std::uint32_t{s.begin_colour} + s.colour_count > s.mode_colours) {
    s.begin_colour = static_cast<std::uint16_t>(s.mode_colours - s.colour_count);
  }
}

// Reads the switches from word 1 on; returns the index of the first source name.
std::uint16_t read_switches(std::uint16_t count, lib::near_ptr vector) {
  if (count < 2) usage_exit();
  KelvatInit& s = settings();
  std::uint16_t i = 1;
  for (; i < count; ++i) {
    const lib::near_ptr word = lib::argument(vector, i);
    if (lib::ends_switches(word)) {
      ++i;
      break;
    }
    if (!lib::is_switch(word)) break;
    const std::uint16_t letter =
        lib::to_lower(lib::near_byte(static_cast<lib::near_ptr>(word + 1)));
    if (letter == 's') {
      lib::silent_mode() = 1;
      continue;
    }
    if (letter != 'b' && letter != 'c' && letter != 'n' && letter != 'v') usage_exit();
    if (lib::near_byte(static_cast<lib::near_ptr>(word + 2)) != ':') usage_exit();
    const auto value = static_cast<lib::near_ptr>(word + 3);
    switch (letter) {
      case 'b':
        s.begin_colour = static_cast<std::uint16_t>(lib::parse_int(value));
        s.colour_count = static_cast<std::uint16_t>(s.mode_colours - s.begin_colour);
        break;
      case 'n':
        s.colour_count = static_cast<std::uint16_t>(lib::parse_int(value));
        clamp_colours();
        break;
      case 'c':
        s.combine_range = static_cast<std::uint16_t>(lib::parse_int(value));
        break;
      default: {  // 'v'
        const std::uint16_t mode = upper_case(lib::near_byte(value));
        s.video_letter = mode;
        if (mode == 'L') {
          s.mode_colours = 256;
        } else if (mode == 'M') {
          s.mode_colours = 16;
        } else if (mode == 'G') {
          s.combine_range = 0;
          s.mode_colours = 16;
        } else {
          message_exit(KelvatText::not_valid_video_mode);
        }
        clamp_colours();
        break;
      }
    }
  }
  lib::release_notes();
  // Switches alone leave nothing to convert; a begin colour at or past the end of the
  // mode's colours, or no colours at all, leaves no palette to build.
  if (i >= count) usage_exit();
  if (s.begin_colour >= s.mode_colours ||
      std::uint32_t{s.begin_colour} + s.colour_count > s.mode_colours) {
    message_exit(KelvatText::begin_too_high);
  }
  if (s.colour_count == 0) message_exit(KelvatText::no_colours);
  return i;
}

void print_number(std::uint16_t n) { lib::print_unsigned(n); }

// The palette range once the colours that can fill it are known.
void fit_colours(std::uint16_t counted) {
  KelvatInit& s = settings();
  const PaletteRange fitted = fit_palette_range({s.begin_colour, s.colour_count}, counted);
  s.begin_colour = fitted.begin_colour;
  s.colour_count = fitted.colour_count;
}

// An output that cannot be written: say so, remove what was written, stop the run.
// An output still open (handle not 0) is deleted before its close, which leaves the
// earlier file of its name as it was; one whose close failed is gone already, and a
// delete then would take the earlier file.
[[noreturn]] void output_failed(KelvatText message, std::uint16_t handle) {
  const lib::near_ptr name = lib::near_address(globals().output_name);
  lib::note_failure("cannot write", name,
                    message == KelvatText::no_memory_to_pack
                        ? "not enough memory to pack it"
                        : "not all of it could be written (is the disk full?)");
  const bool removed = handle == 0 || lib::file_delete(name) == 0;
  if (handle != 0) lib::file_close(handle);
  lib::set_pending_output(0);
  lib::print_text(text(KelvatText::two_line_ends));
  lib::print_text(text(message));
  lib::print_text(name);
  lib::print_line(text(removed ? KelvatText::output_removed : KelvatText::output_not_removed));
  lib::program_exit(1);
}

// Writes one converted picture under its output name.
void write_output(lib::near_ptr name, lib::near_ptr picture) {
  const lib::near_ptr output = lib::near_address(globals().output_name);
  output_name_for(output, name);
  save_mode_letter() = settings().video_letter;
  const std::uint16_t handle = lib::file_open(output, "wb");
  if (handle == 0) {
    const std::string why = lib::dos_error_words(lib::file_error());
    save_mode_letter() = 0;
    lib::print_text(text(KelvatText::two_line_ends));
    lib::print_text(text(KelvatText::cannot_create_output));
    lib::print_text(output);
    lib::print_text(lib::text(lib::Text::line_end));
    lib::note_failure("cannot create", output, why);
    lib::program_exit(1);
  }
  // Whatever ends the run from here on removes the file rather than leave it half written.
  lib::set_pending_output(output);
  const std::uint16_t status = write_vendal(handle, picture);
  save_mode_letter() = 0;
  if (status == write_status::no_memory) output_failed(KelvatText::no_memory_to_pack, handle);
  if (status != write_status::ok) output_failed(KelvatText::cannot_write_output, handle);
  if (lib::file_close(handle) < 0) output_failed(KelvatText::cannot_write_output, 0);
  lib::set_pending_output(0);
}

// A source that failed in the first pass: its word in the vector becomes 0, which the
// second pass passes over.
void leave_out(lib::near_ptr vector, std::uint16_t i) {
  lib::set_near_word(static_cast<lib::near_ptr>(vector + 2 * i), 0);
}

bool no_source_left(std::uint16_t first_source, std::uint16_t count, lib::near_ptr vector) {
  for (std::uint16_t i = first_source; i < count; ++i)
    if (lib::argument(vector, i) != 0) return false;
  return true;
}

// What counting the sources leaves for choosing the palette: every colour of every
// source counted in the frequency table, the block the colour list is sorted in, the
// convert table (whose present-colour marks the counting sets; it is taken here, before
// the palette block, and the near heap keeps the two in that order) and the number of
// colours found.
struct Counted {
  lib::segment_t frequency_table;
  lib::segment_t colour_list;
  lib::near_ptr convert_table;
  std::uint16_t total;
};

// The first pass: every source read once, its colours counted.
Counted count_sources(std::uint16_t first_source, std::uint16_t count, lib::near_ptr vector) {
  Counted c{};
  c.frequency_table = lib::far_alloc(frequency_table_paras);
  clear_frequency_table(c.frequency_table);
  c.colour_list = lib::far_alloc(colour_list_paras);

  lib::print_text(text(KelvatText::generating_frequency_table));
  lib::RunNames names;  // no output may replace a source: checked before any is written
  for (std::uint16_t i = first_source; i < count; ++i) {
    const lib::near_ptr name = lib::argument(vector, i);
    // A source that failed here (the run going on) has counted nothing: it is left out
    // of the palette and of the second pass.
    if (!lib::convert_one_source(
            name, [&c, &names, name] { count_source(c.frequency_table, name, &names); }))
      leave_out(vector, i);
  }
  // With every source left out there is no colour to build a palette of.
  if (lib::any_source_failed() && no_source_left(first_source, count, vector))
    lib::finish_sources(static_cast<std::uint16_t>(count - first_source));

  c.convert_table = lib::near_alloc(convert_table_bytes);
  c.total = count_present_colours(c.frequency_table, c.convert_table);
  lib::print_text(lib::text(lib::Text::line_end));
  print_number(c.total);
  lib::print_text(text(KelvatText::total_colors));
  return c;
}

// /c: the colours within the combine range of one of the most frequent ones are merged
// into it in the frequency table, and the palette range fitted to the colours left.
void combine_similar_colours(const Counted& c, lib::near_ptr palette_colours) {
  const KelvatInit& s = settings();
  lib::print_text(text(KelvatText::sorting_for_combine));
  build_colour_list(c.frequency_table, c.colour_list);
  const std::uint16_t m = c.total < palette_choice_limit ? c.total : palette_choice_limit;
  sort_leading_by_count(c.colour_list, c.total, m);
  copy_list_colours(c.colour_list, palette_colours, m);
  lib::print_text(text(KelvatText::combining));
  const CombineLimits limits =
      combine_limits(static_cast<std::int16_t>(static_cast<std::uint16_t>(s.combine_range)));
  const std::uint16_t merged = combine_colours(c.frequency_table, palette_colours, m,
                                               limits.sum_limit, limits.component_limit);
  const auto total = static_cast<std::uint16_t>(c.total - merged);
  fit_colours(total);
  lib::print_text(lib::text(lib::Text::line_end));
  print_number(total);
  lib::print_text(text(KelvatText::total_after_combining));
  print_number(merged);
  lib::print_text(text(KelvatText::colors_merged));
}

// Between the passes: the most frequent colours (after combining and, for EGA, matching)
// become the palette, in palette_colours and as the palette block the pictures share;
// the frequency table and the colour list are given back. Gives the palette block.
lib::near_ptr choose_palette(Counted& c, lib::near_ptr palette_colours, char letter) {
  KelvatInit& s = settings();
  if (static_cast<std::int16_t>(static_cast<std::uint16_t>(s.combine_range)) != 0) {
    combine_similar_colours(c, palette_colours);
  }

  if (letter == 'G') {
    lib::print_text(text(KelvatText::matching_ega));
    match_ega_colours(c.frequency_table);
  }

  lib::print_text(text(KelvatText::sorting_list_of));
  std::uint16_t total = build_colour_list(c.frequency_table, c.colour_list);
  print_number(total);
  lib::print_text(text(KelvatText::colors));
  // Of the sorted list only the colours that become the palette are ever read: the
  // palette range can only shrink when it is fitted to the colours there are.
  sort_leading_by_count(c.colour_list, total, s.colour_count);
  if (total > palette_choice_limit) total = palette_choice_limit;
  copy_list_colours(c.colour_list, palette_colours, total);
  lib::far_release(c.frequency_table);
  lib::far_release(c.colour_list);
  fit_colours(total);

  lib::print_text(text(KelvatText::generating_palette));
  sort_by_compare(palette_colours, s.colour_count, 2, compare_colour_keys);
  return build_palette_block(palette_colours, letter, s.begin_colour, s.colour_count);
}

// The second pass: the convert table from the palette, then every source read again,
// converted through it and written under its output name.
void convert_sources(std::uint16_t first_source, std::uint16_t count, lib::near_ptr vector,
                     char letter, lib::near_ptr palette_colours, lib::near_ptr palette_block,
                     lib::near_ptr convert_table) {
  const KelvatInit& s = settings();
  lib::print_text(text(KelvatText::generating_convert_table));
  build_convert_table(convert_table, palette_colours, s.begin_colour, s.colour_count);

  lib::print_text(text(KelvatText::converting_pictures));
  for (std::uint16_t i = first_source; i < count; ++i) {
    const lib::near_ptr name = lib::argument(vector, i);
    if (name == 0) continue;  // failed in the first pass
    lib::convert_one_source(name, [=] {
      lib::near_ptr picture = convert_source(name, letter, palette_block, convert_table);
      write_output(name, picture);
      lib::picture_at(picture).palette_info = 0;  // the palette block is shared
      lib::picture_free(picture);
    });
  }
}

}  // namespace

int kelvat_main(std::uint16_t count, lib::near_ptr vector) {
  lib::ElapsedTimer timer{};
  lib::timer_start(timer);
  lib::handle_mode()[standard_output] = lib::handle_kind::binary;
  lib::expand_arguments(count, vector);
  const std::uint16_t first_source = read_switches(count, vector);
  const auto letter = static_cast<char>(static_cast<std::uint16_t>(settings().video_letter));

  // The chosen colours, most frequent first; part of main's own frame, as on the PC.
  lib::StackSpace palette_space(palette_colours_bytes);
  const lib::near_ptr palette_colours = palette_space.address();

  lib::print_line(text(KelvatText::banner));
  Counted counted = count_sources(first_source, count, vector);
  lib::near_ptr palette_block = choose_palette(counted, palette_colours, letter);
  convert_sources(first_source, count, vector, letter, palette_colours, palette_block,
                  counted.convert_table);

  lib::near_release(palette_block);
  lib::near_release(counted.convert_table);
  lib::timer_stop(timer);
  lib::print_text(text(KelvatText::time_before));
  lib::print_text(lib::timer_format(timer));
  lib::print_text(text(KelvatText::execution_time));
  lib::finish_sources(static_cast<std::uint16_t>(count - first_source));
  return 0;
}

lib::ProgramData program_data() { return lib::ProgramData{{kelvat_data.image()}}; }

void kelvat_entry() { lib::program_start(kelvat_main); }

}  // namespace kelvat
