// Process start: size the data segment from what DOS granted, give the rest back,
// copy the command tail onto the stack, clear the zero-initialised data, cut the
// tail into lower-case words and call the program's main with (count, vector).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/start/data_segment.h"

namespace lib {

// main (count, vector): vector is the near address of count near string pointers,
// entry 0 being "c".
using MainFunction = std::function<int(std::uint16_t count, near_ptr vector)>;

inline constexpr std::uint16_t max_words = 30;

// The program's entry point. Never returns.
[[noreturn]] void program_start(const MainFunction& main);

// tail_copy: the length-prefixed copy of the command tail. Returns 0 after main.
int split_command_line(near_ptr tail_copy, const MainFunction& main);

// Word i of an argument vector.
inline near_ptr argument(near_ptr vector, std::uint16_t i) {
  return near_word(static_cast<near_ptr>(vector + 2 * i));
}

// A command word that is a switch: it starts with '/' or '-'. A word that starts with
// '/' and holds another '/' is an absolute host path (/srv/pics/a.gif), never a switch:
// DOS switches hold no second '/', and taking such a path for "/s" would silently
// convert nothing.
bool is_switch(near_ptr word);
// The word "--", which ends the switches and names no source, so that any name can
// follow it (-- /a.gif).
bool ends_switches(near_ptr word);

// Loads a program with the library's static data and the program's own on the
// machine, and runs it with main as its driver; the exit code comes back.
int run_program(platform::Machine& m, const ProgramData& program,
                const std::vector<std::string>& words, const MainFunction& main);

}  // namespace lib
