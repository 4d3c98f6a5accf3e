// %name% in the texts of actions and patches: substituted with the run's variables when the
// action or patch runs, so that a text written before a variable is set sees its value. A text
// that names no set variable stays as written.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "install/engine.h"
#include "install/tp2_model.h"

namespace kavix::install {

std::string substituted(const Component& c, std::string_view text);
std::vector<std::string> substituted(const Component& c, std::vector<std::string> texts);
// A literal's texts and sounds substituted; @n followed to its translation first (a missing
// one is reported as resolving reports it); #n stays: the table's text is the game's.
TlkString substituted(const Component& c, const TlkString& t);
std::vector<CopyCondition> substituted(const Component& c, std::vector<CopyCondition> conditions);

// The action with its file names, tables, lines and commands substituted, ready to run. Texts
// that become strings are substituted where they are used (a message only shown on failure
// must not need its translation earlier), and COPY's patches and conditions as each file meets
// them, once the pair's variables are set.
CopyFiles with_variables(const Component& c, CopyFiles a);
CompileD with_variables(const Component& c, CompileD a);
MakeDirs with_variables(const Component& c, MakeDirs a);
AppendText with_variables(const Component& c, AppendText a);
AppendColumns with_variables(const Component& c, AppendColumns a);
AddKit with_variables(const Component& c, AddKit a);
AddMusic with_variables(const Component& c, AddMusic a);
StringSet with_variables(const Component& c, StringSet a);
UninstallComponent with_variables(const Component& c, UninstallComponent a);
template <class Tag>
FileCheck<Tag> with_variables(const Component& c, FileCheck<Tag> a) {
  a.file = substituted(c, a.file);
  return a;
}
template <class Tag>
ExtendScript<Tag> with_variables(const Component& c, ExtendScript<Tag> a) {
  a.script = substituted(c, a.script);
  a.file = substituted(c, a.file);
  return a;
}
template <class Tag>
Command<Tag> with_variables(const Component& c, Command<Tag> a) {
  a.command = substituted(c, a.command);
  return a;
}

}  // namespace kavix::install
