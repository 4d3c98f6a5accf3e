#include "frame/var.h"

#include <gtest/gtest.h>

#include "frame/regexp.h"

namespace kavix::frame {
namespace {

TEST(Vars, NothingSetChangesNothing) {
  const Variables none;
  for (const char* text : {"", "%KIT%", "SetGlobal(\"%X%\",\"GLOBAL\",1)", "100%"})
    EXPECT_EQ(none.substitute(text), text);
}

TEST(Vars, Substitution) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;  // in the order set
    std::string text, expected;
  } cases[] = {
      {{{"KIT", "123"}}, "AddKit(%KIT%) %KIT%%KIT%", "AddKit(123) 123123"},
      {{{"KIT", "123"}}, "KIT %KIT %kit% %MISSING%", "KIT %KIT %kit% %MISSING%"},  // case-sensitive, exact
      {{{"KIT", "1"}, {"KIT", "2"}}, "%KIT%", "2"},                                  // the newest wins
      {{{"A", "%B%"}, {"B", "b"}}, "%A%", "%B%"},  // the newer B was applied before A brought it in
      {{{"B", "b"}, {"A", "%B%"}}, "%A%", "b"},
      {{{"V", "x\\0y"}}, "<%V%>", "<x%V%y>"},  // the value is a template: \0 is the match
      {{{"V", "a\\\\b"}}, "%V%", "a\\b"},      // a literal backslash is written twice
      {{{"V", "\\1"}}, "%V%", ""},             // a group that took no part gives nothing
      {{{"A.C", "dot"}}, "%ABC% %A.C%", "dot dot"},  // the name is pattern text
      {{{"X\\|Y", "!"}}, "%X Y%", "! !"},            // even an alternative
      {{{"A\\|B\\|C", "!"}}, "xBx", "x!x"},         // which may match without a percent sign
  };
  for (const Case& c : cases) {
    Variables v;
    for (const auto& [name, value] : c.set) v.set(name, value);
    EXPECT_EQ(v.substitute(c.text), c.expected) << c.text;
  }
}

TEST(Vars, AssignChangesTheNewestValueInPlace) {
  Variables v;
  v.assign("A", "1");  // none yet: set
  EXPECT_EQ(v.substitute("%A%"), "1");
  v.set("B", "%A%");
  v.assign("A", "2");
  // Still older than B, so B's text sees the new value; set() would have put 2 in front of B.
  EXPECT_EQ(v.substitute("%B% %A%"), "2 2");
  v.set("A.C", "dot");
  v.assign("A.C", "x");  // a pattern's name is set anew
  EXPECT_EQ(v.substitute("%ABC%"), "x");
}

TEST(Vars, ANameThatMakesNoPatternFails) {
  Variables v;
  EXPECT_THROW(v.set("\\(", "x"), frame::BadPattern);
  EXPECT_EQ(v.substitute("%\\(%"), "%\\(%");
}

}  // namespace
}  // namespace kavix::frame
