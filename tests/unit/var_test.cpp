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

TEST(Vars, ANameThatMakesNoPatternFails) {
  Variables v;
  EXPECT_THROW(v.set("\\(", "x"), frame::BadPattern);
  EXPECT_EQ(v.substitute("%\\(%"), "%\\(%");
}

// A mod's own variables: name and value literal, looked up by name, the newest replacing the rest.
TEST(Vars, TextVariables) {
  Variables v;
  v.set("K", "tem\\\\plate");
  v.set_text("A.C", "x\\0y");
  v.set_text("N", "1");
  v.set_text("M", "%N%");
  v.set_text("N", "2");
  EXPECT_EQ(v.get("A.C"), "x\\0y");
  EXPECT_EQ(v.get("K"), "tem\\\\plate");  // as set
  EXPECT_EQ(v.get("N"), "2");
  EXPECT_EQ(v.get("ABC"), std::nullopt);
  EXPECT_EQ(v.get("n"), std::nullopt);  // names compare exactly
  EXPECT_EQ(v.substitute("%A.C% %ABC% %K%"), "x\\0y %ABC% tem\\plate");
  EXPECT_EQ(v.substitute("%M%"), "%N%");  // newest first, as for every variable
  // The older value is gone: nothing substitutes it into the newer.
  v.set_text("N", "<%N%>");
  EXPECT_EQ(v.substitute("%N%"), "<%N%>");
}

}  // namespace
}  // namespace kavix::frame
