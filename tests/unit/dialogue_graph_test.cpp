/*
 * Checks how a dialogue's states and transitions are drawn as a graph, from DOT text through SVG
 * to the finished HTML page. Small helpers build dialogues in memory, the fixture supplies two
 * four-entry string tables, and write_dot turns both into text that Dot parses back into nodes,
 * edges and clusters to assert on. Later tests pass the DOT on to layout_svg, or hand a fixed SVG
 * to write_page. Expected values follow from the state numbers and string indexes in the built
 * data, so changing a helper or a table entry shifts many assertions at once.
 */
#include "tools/dialogue_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>

#include "captured.h"

namespace kavix::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;
using dialogue::Absolute;
using dialogue::Dialogue;
using dialogue::DialogueState;
using dialogue::Exit;
using dialogue::TlkIndex;
using dialogue::Transition;

// The reply is set only when one is passed, so a transition without reply text stays distinct from
// one whose reply is string 0.
Transition to(std::string dialogue, int32_t state, std::optional<int32_t> reply = std::nullopt) {
  Transition t = dialogue::make_transition(Absolute{std::move(dialogue), state});
  if (reply) t.reply = TlkIndex{*reply};
  return t;
}
Transition exit_with(std::optional<int32_t> reply = std::nullopt) {
  Transition t = dialogue::make_transition(Exit{});
  if (reply) t.reply = TlkIndex{*reply};
  return t;
}
// An empty trigger stands for no trigger, and an absent weight stays unset rather than becoming 0,
// which is itself a valid weight.
DialogueState state(int32_t say, std::vector<Transition> ts, std::string trigger = "",
                    std::optional<int32_t> weight = std::nullopt) {
  DialogueState s;
  s.say = TlkIndex{say};
  s.transitions = std::move(ts);
  s.trigger = std::move(trigger);
  s.weight = weight;
  return s;
}
GraphDialogue dialogue_of(std::string name, std::vector<DialogueState> states) {
  GraphDialogue g;
  g.dialogue.name = std::move(name);
  g.dialogue.states = std::move(states);
  return g;
}

// The statements of a DOT graph, as the tests read them.
struct Dot {
  std::map<std::string, std::string> nodes;  // id -> its attribute list
  // A vector rather than a set, so parallel transitions between the same two nodes count
  // separately in edges.size().
  std::vector<std::pair<std::string, std::string>> edges;
  std::map<std::string, std::string> edge_attributes;  // edge id -> attributes
  std::vector<std::string> clusters;

  // Parses line by line, so a statement must sit on one line with id as its first attribute to be
  // seen; other lines are skipped silently. A repeated id overwrites the earlier attributes.
  explicit Dot(const std::string& text) {
    // The custom raw-string delimiter is needed because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    static const std::regex node(R"re(^\s*"([^"]+)" \[id="([^"]+)", (.*)\];$)re");
    static const std::regex edge(R"re(^\s*"([^"]+)" -> "([^"]+)" \[id="([^"]+)", (.*)\];$)re");
    static const std::regex cluster(R"re(^\s*subgraph "cluster_([^"]+)")re");
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_match(line, m, edge)) {
        edges.emplace_back(m[1], m[2]);
        edge_attributes[m[3]] = m[4];
      } else if (std::regex_match(line, m, node)) {
        // Edges refer to nodes by name while the lookups go by id, so the two must be equal for
        // the tests to combine them.
        EXPECT_EQ(m[1], m[2]) << line;
        nodes[m[1]] = m[3];
      } else if (std::regex_search(line, m, cluster)) {
        clusters.push_back(m[1]);
      }
    }
  }
  // Ids come out in the map's text order, where _s10 sorts before _s2, so exact lists suit
  // dialogues of at most ten states. The name goes into the pattern unescaped and must hold no
  // regex metacharacters.
  std::vector<std::string> state_nodes(const std::string& name) const {
    std::vector<std::string> out;
    const std::regex form(name + "_s[0-9]+");
    for (const auto& [id, attributes] : nodes)
      if (std::regex_match(id, form)) out.push_back(id);
    return out;
  }
  bool has_edge(const std::string& from, const std::string& to) const {
    return std::find(edges.begin(), edges.end(), std::pair(from, to)) != edges.end();
  }
  // at() throws for an unknown id, so expecting false on a node that was never drawn fails the
  // test instead of passing.
  bool unreachable(const std::string& id) const { return nodes.at(id).find("(unreachable)") != std::string::npos; }
};

struct DialogueGraphTest : ::testing::Test {
  game::TlkTable male{{0, "", 0, 0, "<NO TEXT>"}, {0, "", 0, 0, "Hello there, traveller."},
                      {0, "", 0, 0, "Goodbye."},  {0, "HELLO1", 0, 0, "Who goes there?"}};
  game::TlkTable female{{0, "", 0, 0, "<NO TEXT>"}, {0, "", 0, 0, "Hello there, my lady."},
                        {0, "", 0, 0, "Goodbye."},  {0, "HELLO1F", 0, 0, "Who goes there?"}};
  // Declared after both tables because it is initialised from them. Tests that rewrite male[1]
  // later rely on the change showing through here; the fixture is rebuilt for each test, so it
  // does not leak.
  GraphStrings strings{male, &female};

  // drawn is the index in given of the dialogue to draw; the others matter for their links to and
  // from it.
  Dot dot(const std::vector<GraphDialogue>& given, size_t drawn = 0) { return Dot(write_dot(given, drawn, strings)); }
};

TEST_F(DialogueGraphTest, ACycleIsTwoEdgesAndNeitherStateIsUnreachable) {
  // Neither state has a trigger, so each counts as reachable purely through the other's link. The
  // three transitions give three edges, and the end node is numbered after the state it leaves,
  // hence CYC_exit1.
  const Dot g = dot({dialogue_of("CYC", {state(1, {to("CYC", 1, 2)}), state(2, {to("CYC", 0), exit_with(2)})})});
  EXPECT_THAT(g.state_nodes("CYC"), ElementsAre("CYC_s0", "CYC_s1"));
  EXPECT_TRUE(g.has_edge("CYC_s0", "CYC_s1"));
  EXPECT_TRUE(g.has_edge("CYC_s1", "CYC_s0"));
  EXPECT_TRUE(g.has_edge("CYC_s1", "CYC_exit1"));
  EXPECT_EQ(g.edges.size(), 3u);
  EXPECT_FALSE(g.unreachable("CYC_s0"));
  EXPECT_FALSE(g.unreachable("CYC_s1"));
  EXPECT_THAT(g.nodes.at("CYC_s0"), HasSubstr("Hello there, traveller."));
  EXPECT_THAT(g.edge_attributes.at("CYC_s0_t0"), HasSubstr("Goodbye."));
  EXPECT_THAT(g.nodes.at("CYC_exit1"), HasSubstr("shape=doublecircle"));
}

// A leads to B's state 2, which leads back to A's state 1; B has three states.
std::vector<GraphDialogue> extern_pair() {
  // Each dialogue's state 0 has a trigger. A's state 1 and B's state 1 have none, so whether they
  // count as reachable depends on the links: A's state 1 is reached from B's state 2, B's state 1
  // from nowhere.
  return {dialogue_of("A", {state(1, {to("B", 2, 2)}, "True()"), state(2, {exit_with()})}),
          dialogue_of("B", {state(3, {exit_with()}, "True()"), state(1, {exit_with()}), state(2, {to("A", 1)})})};
}

TEST_F(DialogueGraphTest, AnExternTargetGivenAloneIsOneNodeInItsDialoguesCluster) {
  std::vector<GraphDialogue> only_a = extern_pair();
  // With B removed, its state 2 is known only as a target, so its node can show no more than the
  // dialogue name and number.
  only_a.pop_back();
  const Dot g = dot(only_a);
  EXPECT_THAT(g.clusters, ElementsAre("B"));
  EXPECT_TRUE(g.has_edge("A_s0", "B_x2"));
  EXPECT_THAT(g.nodes.at("B_x2"), HasSubstr("\"B 2\""));
  // Nothing in A leads to B's state 0, so no node may appear for it.
  EXPECT_EQ(g.nodes.count("B_x0"), 0u);
  EXPECT_THAT(g.state_nodes("A"), ElementsAre("A_s0", "A_s1"));
  // Nothing given reaches A's state 1 and it has no trigger.
  EXPECT_TRUE(g.unreachable("A_s1"));
}

TEST_F(DialogueGraphTest, AnExternPairGivenTogetherDrawsTheOtherDialoguesStatesAndItsLinksBack) {
  const std::vector<GraphDialogue> both = extern_pair();
  const Dot a = dot(both, 0);
  EXPECT_THAT(a.clusters, ElementsAre("B"));
  // Once B is given, its states 0 and 1 are drawn too although A never leads to them. States of
  // another dialogue carry _x in their ids, those of the drawn one _s.
  for (const char* id : {"B_x0", "B_x1", "B_x2"}) EXPECT_EQ(a.nodes.count(id), 1u) << id;
  EXPECT_TRUE(a.has_edge("A_s0", "B_x2"));
  EXPECT_TRUE(a.has_edge("B_x2", "A_s1"));
  EXPECT_THAT(a.nodes.at("B_x2"), HasSubstr("Goodbye."));
  EXPECT_FALSE(a.unreachable("A_s1"));  // B reaches it
  EXPECT_THAT(a.state_nodes("A"), ElementsAre("A_s0", "A_s1"));
  // The same pair seen from B: the prefixes swap, and the links in both directions must still be
  // there.
  const Dot b = dot(both, 1);
  EXPECT_THAT(b.state_nodes("B"), ElementsAre("B_s0", "B_s1", "B_s2"));
  EXPECT_TRUE(b.has_edge("B_s2", "A_x1"));
  EXPECT_TRUE(b.has_edge("A_x0", "B_s2"));
  EXPECT_TRUE(b.unreachable("B_s1"));
  EXPECT_FALSE(b.unreachable("B_s0"));  // a state trigger: the engine may start there
}

TEST_F(DialogueGraphTest, OnlyStatesWithoutTriggerThatNothingReachesAreUnreachable) {
  // State 1 is reached from state 0, state 2 has neither link nor trigger, and state 3 has the
  // trigger False(). Triggers are not evaluated, so even that one keeps state 3 from being marked.
  const Dot g = dot({dialogue_of("U", {state(1, {to("U", 1)}, "True()"), state(2, {exit_with()}),
                                       state(3, {exit_with()}), state(1, {exit_with()}, "False()")})});
  EXPECT_FALSE(g.unreachable("U_s0"));
  EXPECT_FALSE(g.unreachable("U_s1"));
  EXPECT_TRUE(g.unreachable("U_s2"));
  EXPECT_THAT(g.nodes.at("U_s2"), HasSubstr("dashed"));
  EXPECT_FALSE(g.unreachable("U_s3"));
}

TEST_F(DialogueGraphTest, StateTriggersAreNumberedInTheOrderTheirWeightsGiveTheEngine) {
  // Weights 2, 0 and 1 on states 0, 1 and 3 give the order 1, 3, 0, which differs from the order
  // of the states. State 2 has no trigger, so it is left out of the total of 3.
  const Dot g = dot({dialogue_of("W", {state(1, {exit_with()}, "Global(\"x\",\"GLOBAL\",1)", 2),
                                       state(2, {exit_with()}, "True()", 0), state(3, {exit_with()}),
                                       state(3, {exit_with()}, "See(Player1)", 1)})});
  EXPECT_THAT(g.nodes.at("W_s1"), HasSubstr("tried 1 of 3 (weight #0)"));
  EXPECT_THAT(g.nodes.at("W_s3"), HasSubstr("tried 2 of 3 (weight #1)"));
  EXPECT_THAT(g.nodes.at("W_s0"), HasSubstr("tried 3 of 3 (weight #2)"));
  // The quotes must reach the DOT text with a backslash before them, or they would end the label
  // early.
  EXPECT_THAT(g.nodes.at("W_s0"), HasSubstr("if Global(\\\"x\\\",\\\"GLOBAL\\\",1)"));
  EXPECT_THAT(g.nodes.at("W_s2"), Not(HasSubstr("tried")));
}

TEST_F(DialogueGraphTest, TwentyTransitionsAreTwentyEdgesInTheirOrder) {
  std::vector<Transition> ts;
  // State 0 starts without transitions; they are collected in the loop along with their twenty
  // targets and put in afterwards, making 21 states.
  std::vector<DialogueState> states{state(3, {})};
  for (int32_t j = 0; j < 20; ++j) {
    Transition t = to("MANY", j + 1, j % 3);
    // The two marks vary independently: j = 0 has an action only, 1 a trigger only, 2 neither and
    // 5 both.
    if (j % 2) t.trigger = "True()";
    if (j % 5 == 0) t.action = "SetGlobal(\"a\",\"GLOBAL\",1)";
    ts.push_back(t);
    states.push_back(state(2, {exit_with()}));
  }
  states[0].transitions = ts;
  const Dot g = dot({dialogue_of("MANY", states)});
  EXPECT_EQ(g.state_nodes("MANY").size(), 21u);
  for (int j = 0; j < 20; ++j) {
    const std::string id = "MANY_s0_t" + std::to_string(j);
    // Asserted before at(), so a lost edge is reported by its id rather than as an exception.
    ASSERT_EQ(g.edge_attributes.count(id), 1u) << id;
    const std::string& a = g.edge_attributes.at(id);
    EXPECT_THAT(a, HasSubstr("label=\"" + std::to_string(j) + ":"));
    // Compares presence with expectation, so a mark shown where none belongs fails as well.
    EXPECT_EQ(a.find("[if]") != std::string::npos, j % 2 == 1) << a;
    EXPECT_EQ(a.find("[do]") != std::string::npos, j % 5 == 0) << a;
    EXPECT_TRUE(g.has_edge("MANY_s0", "MANY_s" + std::to_string(j + 1)));
  }
}

TEST_F(DialogueGraphTest, AnInvalidStringOrTargetIsShownAsSuch) {
  // The table has four strings and the dialogue two states, so 999, -1 and -3 are out of range and
  // state 7 does not exist. Labels run parallel to the states, and the second is empty.
  GraphDialogue d = dialogue_of("BAD", {state(999, {to("BAD", 7, -3)}), state(-1, {exit_with()})});
  d.labels = {"greeting", ""};
  const Dot g = dot({d});
  EXPECT_THAT(g.nodes.at("BAD_s0"), HasSubstr("<Invalid Strref 999>"));
  EXPECT_THAT(g.nodes.at("BAD_s0"), HasSubstr("0  greeting"));
  EXPECT_THAT(g.nodes.at("BAD_s1"), HasSubstr("<Invalid Strref -1>"));
  EXPECT_THAT(g.edge_attributes.at("BAD_s0_t0"), HasSubstr("<Invalid Strref -3>"));
  // A target that does not exist still gets a node and an edge, but under an id that state_nodes
  // does not match, so the count below stays 2.
  EXPECT_TRUE(g.has_edge("BAD_s0", "BAD_missing7"));
  EXPECT_THAT(g.nodes.at("BAD_missing7"), HasSubstr("BAD has no state 7"));
  EXPECT_EQ(g.state_nodes("BAD").size(), 2u);
}

TEST(GraphText, GameTextBecomesUtf8) {
  // Input that is not valid UTF-8 as a whole is read as Latin-1: a lone e9 becomes c3 a9, and a
  // lone c3 becomes c3 83. The control byte turns into a space while the newline stays. The
  // literal with \x01 is split because the hex escape would otherwise swallow the following b.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xe9", "caf\xc3\xa9"},             // Latin-1
      {"caf\xc3\xa9", "caf\xc3\xa9"},         // UTF-8 already
      {"a\x01" "b\nc", "a b\nc"},             // control bytes have no place in XML
      {"\xc3", "\xc3\x83"},                   // a cut UTF-8 sequence
      {"\xe2\x82\xac!", "\xe2\x82\xac!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(as_utf8(in), out) << in;
}

// A long talk as dialogues go: each state leads on to the next one or two, every fifth back to
// an earlier hub, every seventh ends the talk, every thirteenth leads to another dialogue.
GraphDialogue web(int states) {
  GraphDialogue g;
  g.dialogue.name = "BIG";
  for (int i = 0; i < states; ++i) {
    std::vector<Transition> ts;
    // The last states have fewer successors: with 200 states, 198 leads on only to 199, and 199 to
    // none.
    for (int next : {i + 1, i + 2})
      if (next < states) ts.push_back(to("BIG", next, next % 3));
    // Integer division rounds down to the ten: states 14 and 19 both lead back to 10. These hubs
    // are the states that get a trigger below.
    if (i % 5 == 4) ts.push_back(to("BIG", i / 10 * 10, 2));
    if (i % 7 == 0) ts.push_back(exit_with(2));
    if (i % 13 == 0) ts.push_back(to("OTHER", i % 4));
    g.dialogue.states.push_back(state(i % 4, ts, i % 10 == 0 ? "True()" : "", i % 10 == 0 ? std::optional(i) : std::nullopt));
  }
  return g;
}

TEST_F(DialogueGraphTest, TheSvgOfTwoHundredStatesHasOneStateNodePerState) {
  if (!can_lay_out()) GTEST_SKIP() << "this build has no Graphviz library: only DOT files are written";
  const std::vector<GraphDialogue> given{web(200)};
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::string> svg = layout_svg(write_dot(given, 0, strings));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The time is recorded in the test report without a limit, so a slow machine does not fail the
  // test.
  RecordProperty("layout_seconds", std::to_string(seconds));
  ASSERT_TRUE(svg);
  static const std::regex node(R"re(<g id="([^"]+)" class="node")re");
  std::set<std::string> states, others;
  for (auto it = std::sregex_iterator(svg->begin(), svg->end(), node); it != std::sregex_iterator(); ++it) {
    const std::string id = (*it)[1];
    (std::regex_match(id, std::regex("BIG_s[0-9]+")) ? states : others).insert(id);
  }
  EXPECT_EQ(states.size(), 200u);
  EXPECT_EQ(states.count("BIG_s0") + states.count("BIG_s199"), 2u);
  EXPECT_EQ(states.count("BIG_s200"), 0u);
  EXPECT_TRUE(others.count("BIG_exit0"));
  EXPECT_TRUE(others.count("OTHER_x0"));
  // States 0, 7, ... 196 make 29 end nodes. The multiples of 13 modulo 4 run through 0, 1, 2, 3,
  // so the links to OTHER share four nodes.
  EXPECT_EQ(others.size(), 29u + 4u);  // an end node for each seventh state, a node per other state
  // Every transition is drawn, its reply too ("Goodbye." is string 2).
  size_t transitions = 0, replies = 0;
  // The expected counts are taken from the data itself. State 14 adds three to replies: it says
  // string 2 (14 % 4), its link back to 10 replies with it, and so does its exit; its links to 15
  // and 16 use strings 0 and 1.
  for (const DialogueState& st : given[0].dialogue.states) {
    transitions += st.transitions.size();
    replies += std::get<TlkIndex>(st.say).n == 2;  // the same text said by the state
    for (const Transition& t : st.transitions) replies += t.reply && std::get<TlkIndex>(*t.reply).n == 2;
  }
  static const std::regex edge(R"re(<g id="BIG_s[0-9]+_t[0-9]+" class="edge")re");
  EXPECT_EQ(static_cast<size_t>(std::distance(std::sregex_iterator(svg->begin(), svg->end(), edge), std::sregex_iterator())),
            transitions);
  size_t goodbyes = 0;
  // The angle brackets tie each match to a whole text element, so the phrase inside a longer text
  // or an attribute is not counted.
  for (size_t at = svg->find(">Goodbye.<"); at != std::string::npos; at = svg->find(">Goodbye.<", at + 1)) ++goodbyes;
  EXPECT_EQ(goodbyes, replies);
}

TEST_F(DialogueGraphTest, MarkupInTheTextsStaysText) {
  if (!can_lay_out()) GTEST_SKIP() << "this build has no Graphviz library: only DOT files are written";
  // Each special character has to survive both DOT quoting and XML escaping. The backslash starts
  // an escape in DOT, yet must come out as a single one. The expected text stops before the
  // trailing control byte.
  male[1].text = "<b>Fish & \"chips\"</b> \\ caf\xe9\x02";
  const std::optional<std::string> svg = layout_svg(write_dot({dialogue_of("M", {state(1, {exit_with(1)})})}, 0, strings));
  ASSERT_TRUE(svg);
  EXPECT_THAT(*svg, HasSubstr("&lt;b&gt;Fish &amp; &quot;chips&quot;&lt;/b&gt; \\ caf\xc3\xa9"));
}

TEST_F(DialogueGraphTest, ThePageHoldsEachStateWithItsTextsDTextAndWhatLeadsToIt) {
  frame::Session session{fx::test_console()};
  dialogue::FormatSettings format;
  const std::vector<GraphDialogue> given = extern_pair();
  // Built from both dialogues, so that B's link into A is known when A's page is written.
  const dialogue::FromTable links = graph_links(given);
  dialogue::TraNumbers tra;
  frame::Variables variables;
  const dialogue::Emitting e{session, format, links, tra, variables};
  // The SVG is passed in ready-made, so this test needs no Graphviz. Its XML declaration has to be
  // dropped because the SVG is embedded in an HTML page.
  const std::string page = write_page(e, given, 0, strings, "<?xml version=\"1.0\"?>\n<svg id=\"drawn\"></svg>\n");
  EXPECT_THAT(page, HasSubstr("<svg id=\"drawn\"></svg>"));
  EXPECT_THAT(page, Not(HasSubstr("<?xml")));
  EXPECT_THAT(page, HasSubstr("\"id\":\"A_s0\",\"n\":0"));
  EXPECT_THAT(page, HasSubstr("\"say\":\"~Hello there, traveller.~\",\"sayf\":\"~Hello there, my lady.~\""));
  EXPECT_THAT(page, HasSubstr("\"trigger\":\"True()\""));
  // The emitter's text of state 0, its link into B included.
  EXPECT_THAT(page, HasSubstr("IF ~True()~ THEN BEGIN 0"));
  EXPECT_THAT(page, HasSubstr("EXTERN ~B~ 2"));
  // The link from B's state 2 into A's state 1 is listed with an empty id.
  EXPECT_THAT(page, HasSubstr("{\"text\":\"B state 2, transition 0\",\"id\":\"\"}"));
  // Nothing fetched from elsewhere.
  EXPECT_THAT(page, Not(HasSubstr("src=")));
  // The SVG given above has no namespace declaration, so it cannot cause a match here itself.
  EXPECT_THAT(page, Not(HasSubstr("http")));
  EXPECT_THAT(page, Not(HasSubstr("<link")));
}

TEST_F(DialogueGraphTest, TextCannotCloseThePagesScript) {
  frame::Session session{fx::test_console()};
  dialogue::FormatSettings format;
  male[1].text = "</script><script>alert(1)</script>";
  const std::vector<GraphDialogue> given{dialogue_of("X", {state(1, {exit_with()})})};
  const dialogue::FromTable links = graph_links(given);
  dialogue::TraNumbers tra;
  frame::Variables variables;
  const std::string page = write_page({session, format, links, tra, variables}, given, 0, strings, "<svg></svg>");
  // The page may hold its own closing script tag, so the search is for the one that follows this
  // text.
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
  EXPECT_THAT(page, HasSubstr("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"));
}

}  // namespace
}  // namespace kavix::tools
