#pragma once
// Pattern text: the form in which people and the AI assistant read and write notes.
//
//   C-2 01 C20                       a cell: note, instrument (hex, ".." none), effect (3 hex)
//   08 | C-2 01 ... |  | E-2 02 ...  a row: its number, then channels 0 to 3; an empty field
//                                    leaves its cell as it was, a missing number continues
//                                    after the row last written; lines starting ";" are comments
//
// Errors are French texts naming what was refused; the reader never stops on its input.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/tracker/module.hpp"

namespace pixoria::tracker {

// The period of a note ("C-2", "f#3", "C.1"); 0 for no note ("", "---", "...").
std::expected<uint16_t, std::string> parse_note(std::string_view text);
// The nearest note of the table ("---" for period 0; on a tie the lower note).
std::string note_name(uint16_t period);

std::string format_cell(const Cell& cell);
std::expected<Cell, std::string> parse_cell(std::string_view text);

// "08 | C-2 01 C20 | --- .. ... | ..." for row 8.
std::string row_text(size_t row, const Row& cells);
// The 64 rows joined by line feeds, none after the last.
std::string pattern_text(const Pattern& pattern);

// Writes the rows of `text` into `pattern` from `first_row` on and gives how many rows were
// written. Rows written before an error stay written.
std::expected<size_t, std::string> write_rows(Pattern& pattern, std::string_view text,
                                              size_t first_row);

}  // namespace pixoria::tracker
