// The actions that change the games' text tables: APPEND, APPEND_COL, the column setting that
// ADD_KIT makes, ADD_KIT and ADD_MUSIC.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "game/load.h"
#include "install/engine.h"
#include "install/tp2_model.h"

namespace kavix::install {

// A table text's lines: split at every run of line feeds, empty pieces dropped (a carriage
// return before a line feed stays with its line).
std::vector<std::string> table_lines(std::string_view text);
// A line's words: split at every run of spaces and tabs, empty pieces dropped.
std::vector<std::string> table_words(std::string_view line);

// One past the number that starts the last numbered line of a game table. A table that cannot
// be read or has no numbered line prints its ERROR line and throws Failure.
int32_t next_row_number(const Component& c, const std::string& table);
// The words of the table's sixth line, less one. Fails like next_row_number.
int32_t column_count(const Component& c, const std::string& table);

// Each table is written through the component's backup writer.
void append_text(Component& c, const AppendText& a);
void append_columns(Component& c, const AppendColumns& a);
void set_column(Component& c, const SetColumn& a);
// These two perform the actions they generate, with `a`'s texts substituted already.
void add_kit(Component& c, const AddKit& a);
void add_music(Component& c, const AddMusic& a);

}  // namespace kavix::install
