/*
 * Puts the run's variables into the texts of an action just before it runs. The overload for a
 * single string asks the installer's variables for the result, and the overloads for lists,
 * conditions and table strings come down to it, as does each with_variables. Actions are taken by
 * value and handed back changed, so a caller that passes a copy keeps the raw text and can
 * substitute it again once the variables have other values.
 */
#include "install/substitute.h"

#include <utility>

#include "dialogue/string_refs.h"
#include "frame/var.h"

namespace kavix::install {

std::string substituted(const Component& c, std::string_view text) { return c.installer.variables.substitute(text); }

std::vector<std::string> substituted(const Component& c, std::vector<std::string> texts) {
  for (std::string& t : texts) t = substituted(c, t);
  return texts;
}

// A literal is built anew instead of being changed in place, so the translation an @n led to still
// holds its %name% for the next use.
TlkString substituted(const Component& c, const TlkString& t) {
  const TlkString& followed = c.compiler().strings().follow_translation(t);
  const auto* local = std::get_if<game::LocalString>(&followed);
  if (!local) return followed;
  return game::LocalString{substituted(c, local->text), substituted(c, local->sound), substituted(c, local->female_text),
                           substituted(c, local->female_sound)};
}

// Only the two conditions that search for text are touched; an IfSizeIs passes through unchanged.
std::vector<CopyCondition> substituted(const Component& c, std::vector<CopyCondition> conditions) {
  for (CopyCondition& cond : conditions) {
    if (auto* i = std::get_if<IfContains>(&cond)) i->text = substituted(c, i->text);
    if (auto* u = std::get_if<UnlessContains>(&cond)) u->text = substituted(c, u->text);
  }
  return conditions;
}

CopyFiles with_variables(const Component& c, CopyFiles a) {
  for (auto& [from, to] : a.pairs) {
    from = substituted(c, from);
    to = substituted(c, to);
  }
  return a;
}

CompileD with_variables(const Component& c, CompileD a) {
  a.d_files = substituted(c, std::move(a.d_files));
  a.tra_files = substituted(c, std::move(a.tra_files));
  return a;
}

MakeDirs with_variables(const Component& c, MakeDirs a) {
  a.dirs = substituted(c, std::move(a.dirs));
  return a;
}

AppendText with_variables(const Component& c, AppendText a) {
  a.table = substituted(c, a.table);
  a.text = substituted(c, a.text);
  a.conditions = substituted(c, std::move(a.conditions));
  return a;
}

// Substitution changes the values but not how many there are, which append_columns compares with
// the table's line count.
AppendColumns with_variables(const Component& c, AppendColumns a) {
  a.table = substituted(c, a.table);
  a.values = substituted(c, std::move(a.values));
  a.conditions = substituted(c, std::move(a.conditions));
  return a;
}

// The lower, mixed and help strings are left alone here: add_kit resolves them itself, after it
// has checked that the kit is not listed yet.
AddKit with_variables(const Component& c, AddKit a) {
  KitSpec& k = a.kit;
  for (std::string* field : {&k.name, &k.clasweap_line, &k.abclasrq_line, &k.abclsmod_line, &k.abdcdsrq_line,
                             &k.abdcscrq_line, &k.dualclas_line, &k.alignmnt_line, &k.ability_file, &k.extra_tables,
                             &k.kitlist_tail, &k.abbreviation})
    *field = substituted(c, *field);
  k.weapprof_values = substituted(c, std::move(k.weapprof_values));
  k.weapon_values = substituted(c, std::move(k.weapon_values));
  return a;
}

// The substituted name is also the name of the variable add_music sets to the song's row.
AddMusic with_variables(const Component& c, AddMusic a) {
  a.name = substituted(c, a.name);
  a.file = substituted(c, a.file);
  return a;
}

StringSet with_variables(const Component& c, StringSet a) {
  a.target = substituted(c, a.target);
  return a;
}

UninstallComponent with_variables(const Component& c, UninstallComponent a) {
  a.tp2_file = substituted(c, a.tp2_file);
  return a;
}

}  // namespace kavix::install
