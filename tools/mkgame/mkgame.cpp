// mkgame: writes a synthetic game directory (KEY, plain and compressed BIFFs, both string tables,
// override files) of any size, for demos, end-to-end tests and benchmarks.
//
// Everything is derived from the seed, so the same arguments always give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "dlgs.h"
#include "rng.h"
#include "gamefiles.h"
#include "idsfiles.h"

namespace fx = kavix::fixture;
namespace fs = std::filesystem;
using mkgame::Rng;

namespace {

// Settings of one run. The output directory has no usable default, and parse_args refuses to go on
// without it.
struct Options {
  std::string out;
  long strings = 200;
  long resources = 100;
  long biffs = 3;
  long compressed = 1;
  long override_files = 4;
  long cd_biffs = 0;
  unsigned long long seed = 1;
  bool lowercase = false;
};

// The numbers in parentheses repeat the defaults in Options, so the two have to be changed
// together.
const char kUsage[] =
    "usage: mkgame --out DIR [--strings N] [--resources M] [--biffs K] [--compressed C]\n"
    "              [--override N] [--cd-biffs N] [--seed S] [--lowercase-names]\n"
    "  --strings N        entries of dialog.tlk and dialogf.tlk (200)\n"
    "  --resources M      resources in chitin.key, one of them a tileset (100)\n"
    "  --biffs K          archives under data/, raised when one would pass 16383 files (3)\n"
    "  --compressed C     the first C archives are written compressed (BIFC) (1)\n"
    "  --override N       loose files in override/, some shadowing archived ones (4)\n"
    "  --cd-biffs N       the last N archives go to cd2/ instead, named by baldur.ini (0)\n"
    "  --seed S           seed of the generated texts and values (1)\n"
    "  --lowercase-names  file names on disk in lower case; the KEY keeps the game's case\n";

// Ends with status 2, while a failure during generation ends with 1. Because it does not return,
// callers need no fallback value after it.
[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "mkgame: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

// Accepts a whole decimal number of zero or more. The end pointer must have reached the
// terminator, so "12x" is refused, and an empty text is tested separately because it would pass
// that check.
long parse_count(const char* opt, const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 0) usage_error(std::string("bad value for ") + opt + ": " + text);
  return v;
}

// Reads the options from left to right, so a repeated one takes its last value. The counts are
// checked against each other only after the loop, which makes their order on the command line
// irrelevant.
Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (a == "--lowercase-names") {
      o.lowercase = true;
      continue;
    }
    // Options without a value must be handled above this point, or one in last place would be
    // reported as lacking its value.
    if (i + 1 >= argc) usage_error("missing value after " + a);
    const char* v = argv[++i];
    if (a == "--out") o.out = v;
    else if (a == "--strings") o.strings = parse_count("--strings", v);
    else if (a == "--resources") o.resources = parse_count("--resources", v);
    else if (a == "--biffs") o.biffs = parse_count("--biffs", v);
    else if (a == "--compressed") o.compressed = parse_count("--compressed", v);
    else if (a == "--override") o.override_files = parse_count("--override", v);
    else if (a == "--cd-biffs") o.cd_biffs = parse_count("--cd-biffs", v);
    else if (a == "--seed") o.seed = static_cast<unsigned long long>(parse_count("--seed", v));
    else usage_error("unknown option " + a);
  }
  if (o.out.empty()) usage_error("--out DIR is required");
  const long max_files = 0x3FFF;  // file index field of a locator
  // Rounds up to the number of archives the resources need: 20000 of them give (20000 + 16382) /
  // 16383 = 2. At least one archive exists whenever there are resources, so the archive index
  // biffs - 1 used later cannot be negative.
  if (o.resources > 0) o.biffs = std::max({o.biffs, 1L, (o.resources + max_files - 1) / max_files});
  if (o.biffs > 0xFFF) usage_error("too many resources");
  // This and the next check compare with the raised number of archives. With no resources and
  // --biffs 0, the default of one compressed archive fails here unless --compressed 0 is given as
  // well.
  if (o.compressed > o.biffs) usage_error("--compressed is larger than the number of archives");
  if (o.cd_biffs > o.biffs) usage_error("--cd-biffs is larger than the number of archives");
  return o;
}

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The width is a minimum filled with zeros: "SND", 7 and 5 give "SND00007". With a prefix of three
// letters, names stay at eight characters up to number 99999.
std::string numbered(const char* prefix, long n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*ld", prefix, width, n);
  return buf;
}

// --- strings ------------------------------------------------------------------------------

const char* const kGreet[] = {"Hail", "Well met", "Greetings", "Good morrow", "Hold there", "Ah, you again"};
const char* const kPerson[] = {"The merchant", "A stranger in grey", "The captain of the guard",
                               "Old Jerrin", "The innkeeper's daughter", "A priest of the dawn",
                               "The ferryman", "One of the Harrow brothers", "The city magistrate"};
const char* const kDeed[] = {"was seen near", "has gone missing from", "is looking for you at",
                             "spoke of a curse upon", "buried something beneath", "fled in terror from",
                             "owes a great deal of coin to the folk of", "swore an oath at"};
const char* const kPlace[] = {"the docks", "the temple district", "the old mill", "the northern gate",
                              "the ruined watchtower", "the Blue Heron tavern", "the marsh road",
                              "the sewers below the market", "the abandoned chapel"};
const char* const kAfter[] = {"Be careful.", "I would not go there alone.", "Will you help us?",
                              "Gold is no object.", "Speak of this to no one.", "The gods alone know why.",
                              "I have said too much already.", "There may be a reward in it for you."};
const char* const kAsk[] = {"What do you want?", "Have you seen my brother?", "Are you lost?",
                            "Do you have business here?", "Can you spare a coin?",
                            "Is it true what they say about you?"};
const char* const kReply[] = {"I will look into it.", "Tell me more.", "Not now.", "How much is it worth to you?",
                              "Lead the way.", "I have heard enough.", "Why should I trust you?"};
// (male form, female form) of a way to address the player.
const char* const kAddressMale[] = {"my lord", "sir", "good sir", "young master"};
// Runs parallel to kAddressMale: one index picks from both, so the lists need the same length and
// the same order.
const char* const kAddressFemale[] = {"my lady", "madam", "good lady", "young mistress"};

// The two forms of one string; they are equal when the text does not address the player.
struct Line {
  std::string male, female;
};

// Puts one random sentence together. The form of address is drawn before the kind of sentence is
// known, even though only the first two kinds use it, and those two are the only ones whose male
// and female texts differ.
Line dialogue_line(Rng& rng) {
  const uint32_t address = rng.below(std::size(kAddressMale));
  auto with = [&](const char* const* forms) { return std::string(forms[address]); };
  std::string base;
  switch (rng.below(6)) {
    case 0: {
      // The parts are drawn once and kept, so that both forms share them; drawing again for the
      // female form would give a different sentence.
      std::string head = std::string(rng.pick(kGreet)) + ", ";
      std::string tail = ". " + std::string(rng.pick(kAsk));
      return {head + with(kAddressMale) + tail, head + with(kAddressFemale) + tail};
    }
    case 1: {
      std::string tail = std::string(rng.pick(kPerson)) + " " + rng.pick(kDeed) + " " + rng.pick(kPlace) + ".";
      std::string m = "Listen, " + with(kAddressMale) + ". " + tail;
      std::string f = "Listen, " + with(kAddressFemale) + ". " + tail;
      return {m, f};
    }
    case 2:
      base = std::string(rng.pick(kPerson)) + " " + rng.pick(kDeed) + " " + rng.pick(kPlace) + ". " + rng.pick(kAfter);
      break;
    case 3:
      base = rng.pick(kReply);
      break;
    case 4:
      base = std::string(rng.pick(kAsk)) + " " + rng.pick(kAfter);
      break;
    default:
      // The person now stands inside the sentence, so "The ferryman" becomes "the ferryman".
      base = std::string("They say ") + lower(rng.pick(kPerson)) + " " + rng.pick(kDeed) + " " + rng.pick(kPlace) +
             ". " + rng.pick(kReply);
      break;
  }
  return {base, base};
}

// Entries with fixed numbers, so that demos and tests can name them.
struct FixedString {
  const char* male;
  // Null where one text serves both forms; make_strings then uses the male text.
  const char* female;
  const char* sound;
};
const FixedString kFixedStrings[] = {
    {"<NO TEXT>", nullptr, ""},
    {"Greetings, traveller. What brings you to Kavix Keep?", nullptr, ""},
    {"Farewell, and mind the road.", nullptr, ""},
    {"Stand aside. I have business with the captain.", nullptr, "DEMOSND1"},
    {"Well met, my lord. The council awaits you.", "Well met, my lady. The council awaits you.", ""},
    {"The old map reads:\nNorth to the river, then east to the standing stones.", nullptr, ""},
    {"Long Sword", nullptr, ""},
    {"Frost Dart", nullptr, ""},
    {"Long Sword\n\nA plain but well-balanced blade, forged in the smithies of the north.\n\nWeight: 4", nullptr, ""},
    {"Brother Aldric", nullptr, ""},
};
constexpr long kFixedCount = static_cast<long>(std::size(kFixedStrings));
// Positions in kFixedStrings. Inserting an entry there shifts the later ones, and these numbers
// have to follow.
constexpr long kFarewell = 2, kSwordName = 6, kDartName = 7, kSwordText = 8, kAldric = 9;

// Both tables have the same length, and entry i of one is the other form of entry i of the other.
struct Tables {
  std::vector<fx::TlkEntry> male, female;
};

// Fills both tables side by side: the fixed strings first, as many as n allows, then generated
// ones. wav_count must be final by now, because sound names are drawn from that range.
Tables make_strings(long n, Rng& rng, long wav_count) {
  Tables t;
  t.male.reserve(n);
  t.female.reserve(n);
  for (long i = 0; i < n; ++i) {
    Line line;
    std::string sound;
    if (i < kFixedCount) {
      const FixedString& f = kFixedStrings[i];
      line = {f.male, f.female ? f.female : f.male};
      sound = f.sound;
    } else if (i % 97 == 0) {
      // The fixed strings come first in the loop, so the farewell already exists when the first
      // such number, 97, is reached.
      line = {t.male[kFarewell].text, t.female[kFarewell].text};  // the same text under many numbers
    } else if (i % 89 == 0) {
      // Repeats the entry just before, so 89 has the text of 88. No sound is copied with it.
      line = {t.male[i - 1].text, t.female[i - 1].text};
    } else {
      line = dialogue_line(rng);
      // Applies to entries 18, 31, 44 and so on. The numbers drawn start at 1, like the names that
      // add_generated gives its sounds; without generated sounds the fixed one is named.
      if (i % 13 == 5)
        sound = wav_count > 0 ? numbered("SND", 1 + static_cast<long>(rng.below(wav_count)), 5) : "DEMOSND1";
    }
    t.male.push_back(fx::tlk_text(line.male, sound));
    t.female.push_back(fx::tlk_text(line.female, sound));
  }
  return t;
}

// --- resources ----------------------------------------------------------------------------

const char* const kRowNames[] = {"MAGE", "FIGHTER", "CLERIC", "THIEF", "BARD", "PALADIN", "DRUID", "RANGER",
                                 "SORCERER", "MONK"};
const char* const kColumns[] = {"MIN", "MAX", "BONUS", "COST", "LEVEL", "CHANCE", "RANGE", "DAMAGE", "SAVE"};
const char* const kIdsWords[] = {"GOBLIN", "ORC", "KOBOLD", "OGRE", "TROLL", "WOLF", "SPIDER", "GHOUL",
                                 "SKELETON", "BANDIT", "GUARD", "CULTIST", "WYVERN", "IMP", "GOLEM"};
const char* const kIdsSuffix[] = {"", "_ARCHER", "_CHIEFTAIN", "_SHAMAN", "_ELITE", "_YOUNG"};

// The extra space keeps columns apart even when a text fills or exceeds its width, since nothing
// is cut. "MIN" with width 7 takes eight characters.
std::string pad_to(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s + " ";
}

// Drops the padding after the last column, so no line ends in blanks.
std::string end_row(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row + "\r\n";
}

std::string table_2da(Rng& rng) {
  const uint32_t cols = 2 + rng.below(4);
  // Three to eight rows, fewer than there are row names, so no row name appears twice.
  const uint32_t rows = 3 + rng.below(6);
  // The heading line starts with ten spaces because a row name takes nine characters and the space
  // pad_to adds.
  std::string t = "2DA V1.0\r\n0\r\n" + std::string(10, ' ');
  std::string head;
  for (uint32_t c = 0; c < cols; ++c) head += pad_to(kColumns[(c * 3 + rows) % std::size(kColumns)], 7);
  t += end_row(head);
  for (uint32_t r = 0; r < rows; ++r) {
    std::string row = pad_to(kRowNames[r % std::size(kRowNames)], 9);
    for (uint32_t c = 0; c < cols; ++c) row += pad_to(std::to_string(rng.below(100)), 7);
    t += end_row(row);
  }
  return t;
}

// Writes number and name pairs with rising numbers. Each step is at least 1, so no number occurs
// twice, though a name may.
std::string table_ids(Rng& rng) {
  const uint32_t rows = 4 + rng.below(8);
  std::string t = "IDS V1.0\r\n";
  uint32_t value = rng.below(5);
  for (uint32_t r = 0; r < rows; ++r) {
    t += std::to_string(value) + " " + rng.pick(kIdsWords) + rng.pick(kIdsSuffix) + "\r\n";
    value += 1 + rng.below(20);
  }
  return t;
}

const char kXpLevel[] =
    "2DA V1.0\r\n0\r\n"
    "          1       2       3       4       5       6\r\n"
    "MAGE      0       2500    5000    10000   20000   40000\r\n"
    "FIGHTER   0       2000    4000    8000    16000   32000\r\n"
    "CLERIC    0       1500    3000    6000    13000   27500\r\n"
    "THIEF     0       1250    2500    5000    10000   20000\r\n";
const char kHpClass[] =
    "2DA V1.0\r\n*\r\n"
    "          TABLE\r\n"
    "MAGE      HPWIZ\r\n"
    "FIGHTER   HPWAR\r\n"
    "CLERIC    HPPRS\r\n"
    "THIEF     HPROG\r\n";
// Has a PALADIN row that the archived table lacks, so a reader can tell which of the two copies it
// was given.
const char kHpClassOverride[] =
    "2DA V1.0\r\n*\r\n"
    "          TABLE\r\n"
    "MAGE      HPWIZ\r\n"
    "FIGHTER   HPWAR\r\n"
    "CLERIC    HPPRS\r\n"
    "THIEF     HPROG\r\n"
    "PALADIN   HPWAR\r\n";
// The tables a new kit is added to, consistent with each other: one class, one kit (row 1).
struct KitTable {
  const char* name;
  const char* text;
};
// The kit's name is a row or a column heading in every one of these tables, so renaming or
// removing it means changing all of them.
const KitTable kKitTables[] = {
    {"KITLIST",
     "2DA V1.0\r\n*\r\n"
     "      ROWNAME    LOWER  MIXED  HELP   ABILITIES  PROFICIENCY  UNUSABLE    CLASS\r\n"
     "0     RESERVE    *      *      *      *          *            *           *\r\n"
     "1     BERSERKER  1      1      1      CLABFI02   4            0x00004000  2\r\n"},
    {"CLASWEAP",
     "2DA V1.0\r\n0\r\n"
     "           LARGE_SWORD  SMALL_SWORD  BOW\r\n"
     "FIGHTER    1            1            1\r\n"
     "BERSERKER  1            1            0\r\n"},
    // The sixth line counts the proficiency columns: four.
    {"WEAPPROF",
     "2DA V1.0\r\n0\r\n"
     "              ID   NAME_REF  FIGHTER  BERSERKER\r\n"
     "BASTARDSWORD  89   8         2        2\r\n"
     "LONGSWORD     90   9         2        2\r\n"
     "SHORTSWORD    91   10        2        2\r\n"
     "AXE           92   11        2        2\r\n"},
    {"ABCLASRQ",
     "2DA V1.0\r\n0\r\n"
     "           MIN_STR  MIN_DEX  MIN_CON  MIN_INT  MIN_WIS  MIN_CHR\r\n"
     "FIGHTER    9        0        0        0        0        0\r\n"
     "BERSERKER  15       0        15       0        0        0\r\n"},
    {"ABCLSMOD",
     "2DA V1.0\r\n0\r\n"
     "           STR  DEX  CON  INT  WIS  CHR\r\n"
     "FIGHTER    0    0    0    0    0    0\r\n"
     "BERSERKER  0    0    0    0    0    0\r\n"},
    {"ABDCDSRQ",
     "2DA V1.0\r\n0\r\n"
     "           MIN_STR  MIN_DEX  MIN_CON  MIN_INT  MIN_WIS  MIN_CHR\r\n"
     "FIGHTER    15       0        0        0        0        0\r\n"
     "BERSERKER  17       0        0        0        0        0\r\n"},
    {"ABDCSCRQ",
     "2DA V1.0\r\n0\r\n"
     "           MIN_STR  MIN_DEX  MIN_CON  MIN_INT  MIN_WIS  MIN_CHR\r\n"
     "FIGHTER    9        0        0        0        0        0\r\n"
     "BERSERKER  9        0        0        0        0        0\r\n"},
    {"ALIGNMNT",
     "2DA V1.0\r\n0\r\n"
     "           LG  LN  LE  NG  TN  NE  CG  CN  CE\r\n"
     "FIGHTER    1   1   1   1   1   1   1   1   1\r\n"
     "BERSERKER  1   1   1   1   1   1   1   1   1\r\n"},
    {"DUALCLAS",
     "2DA V1.0\r\n0\r\n"
     "           FIGHTER  CLERIC  MAGE\r\n"
     "FIGHTER    0        1       1\r\n"
     "BERSERKER  0        0       0\r\n"},
    {"LUABBR", "2DA V1.0\r\n0\r\n     ABBREV\r\nBERSERKER  Ber\r\n"},
    // The kit's column goes after the fourth proficiency: column five.
    {"25STWEAP",
     "2DA V1.0\r\n0\r\n"
     "           NAME  ID  FIGHTER  BERSERKER\r\n"
     "LONGSWORD  90    1   1        1\r\n"
     "BOW        93    2   1        0\r\n"},
};
// A guard's script of one block (attack the enemy in sight), for mods to extend.
const char kDemoScript[] =
    "SC\nCR\nCO\nTR\n16392 0 0 0 0 \"\" \"\" OB\n255 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\n"
    "RS\nRE\n100AC\n3OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 5 0 0 0 \"\"OB\n"
    "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0 0 0 0 0\"\" \"\" AC\nRE\nRS\nCR\nSC\n";
// add_fixed encrypts this table and stores kGenderIds as plain text, which gives a reader one
// fixed IDS file of each kind.
const char kEaIds[] =
    "IDS V1.0\r\n0 ANYONE\r\n2 PC\r\n3 FAMILIAR\r\n4 ALLY\r\n5 CONTROLLED\r\n6 CHARMED\r\n"
    "28 GOODBUTRED\r\n29 GOODBUTBLUE\r\n30 GOODCUTOFF\r\n31 NOTGOOD\r\n126 ANYTHING\r\n128 NEUTRAL\r\n"
    "199 NOTEVIL\r\n200 EVILCUTOFF\r\n201 EVILBUTGREEN\r\n202 EVILBUTBLUE\r\n255 ENEMY\r\n";
const char kGenderIds[] = "IDS V1.0\r\n1 MALE\r\n2 FEMALE\r\n3 OTHER\r\n4 NEITHER\r\n5 BOTH\r\n";

// Gives i only if the table has such an entry, otherwise the all-ones value for no string. With
// --strings 5 the sword's name, number 6, becomes 0xFFFFFFFF.
uint32_t strref_or_none(long n, long i) { return i < n ? static_cast<uint32_t>(i) : 0xFFFFFFFFu; }

// An item with no abilities and no effects: every table offset points at the end of the header.
std::string item(uint32_t name, uint32_t description, uint16_t item_type, uint32_t price, uint32_t weight) {
  // The signature takes 8 bytes and zeros fill the rest of the 0x72-byte header, so the fields
  // below are written over bytes that already exist.
  std::string b = "ITM V1  " + std::string(0x72 - 8, '\0');
  fx::put32_at(b, 0x08, name);
  fx::put32_at(b, 0x0C, name);
  fx::put16_at(b, 0x1C, item_type);
  // make_override changes the price at this same offset, so the two must agree.
  fx::put32_at(b, 0x34, price);
  fx::put16_at(b, 0x38, 1);
  fx::put32_at(b, 0x4C, weight);
  fx::put32_at(b, 0x50, description);
  fx::put32_at(b, 0x54, description);
  fx::put32_at(b, 0x64, 0x72);
  fx::put32_at(b, 0x6A, 0x72);
  return b;
}

// Laid out like item, with the same header length and empty tables placed after it. Only the name
// refers to a string; the second name slot and the description are set to none.
std::string spell(uint32_t name, uint16_t spell_type, uint32_t level) {
  std::string b = "SPL V1  " + std::string(0x72 - 8, '\0');
  fx::put32_at(b, 0x08, name);
  fx::put32_at(b, 0x0C, 0xFFFFFFFFu);
  fx::put16_at(b, 0x1C, spell_type);
  fx::put32_at(b, 0x34, level);
  fx::put32_at(b, 0x50, 0xFFFFFFFFu);
  fx::put32_at(b, 0x64, 0x72);
  fx::put32_at(b, 0x6A, 0x72);
  return b;
}

// A bare header of 0x2D4 bytes: apart from the signature and the two name references, everything
// stays zero.
std::string creature(uint32_t name) {
  std::string b = "CRE V1.0" + std::string(0x2D4 - 8, '\0');
  fx::put32_at(b, 0x08, name);
  fx::put32_at(b, 0x0C, name);
  return b;
}

// A dialogue without states: the header only, every table empty and placed after it.
std::string empty_dialogue() {
  std::string b = "DLG V1.0" + std::string(0x34 - 8, '\0');
  // Each of these offsets points just past the 0x34-byte header, while the counts beside them stay
  // zero.
  for (size_t off : {0x0C, 0x14, 0x18, 0x20, 0x28}) fx::put32_at(b, off, 0x34);
  return b;
}

// A short 8-bit mono PCM sound.
std::string sound(Rng& rng) {
  const uint32_t samples = 64 + rng.below(192);
  std::string data;
  data.reserve(samples);
  uint32_t step = 1 + rng.below(7);
  // A sawtooth between 96 and 159, around 128, the level of silence in unsigned 8-bit sound. A
  // larger step gives a higher tone.
  for (uint32_t i = 0; i < samples; ++i) data += static_cast<char>(128 + static_cast<int>((i * step) % 64) - 32);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, plus the samples.
  std::string b = "RIFF" + fx::le32(36 + samples) + "WAVE";
  b += "fmt " + fx::le32(16) + fx::le16(1) + fx::le16(1) + fx::le32(22050) + fx::le32(22050) + fx::le16(1) +
       fx::le16(8);
  b += "data" + fx::le32(samples) + data;
  return b;
}

// Tiles of 64 x 64 palette indexes, each behind its 256-colour palette.
constexpr uint32_t kTileSize = 1024 + 4096;
// A palette takes 256 x 4 = 1024 bytes and the pixels 64 x 64 = 4096, which makes up kTileSize.
// run divides by that size to get the tile count back, so each tile must fill it exactly.
std::string tiles(uint32_t count) {
  std::string b;
  b.reserve(count * kTileSize);
  for (uint32_t t = 0; t < count; ++t) {
    for (uint32_t c = 0; c < 256; ++c) {
      b += static_cast<char>(c);
      // Shifts one colour channel by 40 per tile, so that neighbouring tiles can be told apart.
      b += static_cast<char>((c + 40 * t) & 0xFF);
      b += static_cast<char>(255 - c);
      b += '\0';
    }
    // Column plus row gives diagonal stripes: pixel 65 is column 1 of row 1 and gets index 2 in
    // the first tile and 18 in the second.
    for (uint32_t p = 0; p < 4096; ++p) b += static_cast<char>(((p % 64) + (p / 64) + t * 16) & 0xFF);
  }
  return b;
}

// Stands for archive 0 or archive biffs - 1, which are the same when there is only one.
enum class Place { First, Last };

struct Resource {
  std::string name;
  uint16_t type;
  // Handed over to the archive lists in run, so anything that needs the bytes must take them
  // before that.
  std::string data;
  // Index of the archive that holds it, from 0 to biffs - 1.
  long biff = 0;
  bool tileset = false;
};

// Collects the resources in the order the KEY will list them. add_fixed and add_ids_set come first
// and stop at the requested total, then add_generated fills whatever is left. The options are held
// by reference and must outlive this object.
struct Generator {
  const Options& o;
  Rng rng;
  std::vector<Resource> resources;
  // How many generated resources each kind has so far, indexed like the prefixes in add_generated.
  long counters[8] = {};

  // Picks among the strings after the fixed ones: with 200 strings, 10 to 199. If there are none
  // beyond the fixed ones it gives string 0, and with an empty table no string.
  uint32_t any_string() {
    return o.strings > kFixedCount ? static_cast<uint32_t>(kFixedCount + rng.below(o.strings - kFixedCount))
                                   : strref_or_none(o.strings, 0);
  }

  // The resources with fixed names: two in the first archive and two in the last for each kind of
  // lookup a demo wants (encrypted and plain text, a tileset, binary formats).
  void add_fixed() {
    struct Fixed {
      const char* name;
      uint16_t type;
      Place place;
    };
    const Fixed fixed[] = {
        {"DEMOSWRD", fx::restype::ITM, Place::First}, {"DEMOSPL", fx::restype::SPL, Place::Last},
        {"XPLEVEL", fx::restype::TWODA, Place::First}, {"HPCLASS", fx::restype::TWODA, Place::Last},
        {"EA", fx::restype::IDS, Place::First},       {"GENDER", fx::restype::IDS, Place::Last},
        {"AR9900", fx::restype::TIS, Place::First},   {"DEMOSCR", fx::restype::BCS, Place::Last},
        {"DEMODLG", fx::restype::DLG, Place::First},  {"DEMOCRE", fx::restype::CRE, Place::Last},
        {"DEMOSND1", fx::restype::WAV, Place::Last},
    };
    for (const Fixed& f : fixed) {
      // When --resources is small the list is cut off here, so the earlier entries are the ones
      // that survive.
      if (static_cast<long>(resources.size()) >= o.resources) return;
      Resource r{f.name, f.type, {}, f.place == Place::First ? 0 : o.biffs - 1, false};
      switch (f.type) {
        case fx::restype::ITM:
          r.data = item(strref_or_none(o.strings, kSwordName), strref_or_none(o.strings, kSwordText), 0x14, 15, 4);
          break;
        case fx::restype::SPL: r.data = spell(strref_or_none(o.strings, kDartName), 1, 1); break;
        // The place decides which of two texts is used and whether it is encrypted. A further
        // table in the list would therefore need its own case, or it would get one of these two;
        // the same holds for the IDS files below.
        case fx::restype::TWODA: r.data = f.place == Place::First ? fx::xor_encrypt(kXpLevel) : kHpClass; break;
        case fx::restype::IDS: r.data = f.place == Place::First ? fx::xor_encrypt(kEaIds) : kGenderIds; break;
        case fx::restype::TIS:
          r.data = tiles(4);
          r.tileset = true;
          break;
        case fx::restype::BCS: r.data = kDemoScript; break;
        case fx::restype::DLG: r.data = empty_dialogue(); break;
        case fx::restype::CRE: r.data = creature(strref_or_none(o.strings, kAldric)); break;
        default: r.data = sound(rng); break;
      }
      resources.push_back(std::move(r));
    }
    for (const KitTable& t : kKitTables) {
      if (static_cast<long>(resources.size()) >= o.resources) return;
      resources.push_back({t.name, fx::restype::TWODA, t.text, 0, false});
    }
  }

  // The IDS files scripts are compiled against (EA and GENDER come with the fixed resources),
  // alternating between the first and the last archive, every third one encrypted.
  void add_ids_set() {
    long n = 0;
    for (const fx::IdsText& f : fx::ids_set()) {
      if (static_cast<long>(resources.size()) >= o.resources) return;
      // Skipped before n is raised, so that the alternation counts only files that are really
      // added.
      if (f.name == "EA" || f.name == "GENDER") continue;
      std::string data = n % 3 == 0 ? fx::xor_encrypt(f.text) : f.text;
      // Number 0 is encrypted in the first archive, 1 plain in the last, 2 plain in the first and
      // 3 encrypted in the last.
      resources.push_back({f.name, fx::restype::IDS, std::move(data), n % 2 == 0 ? 0 : o.biffs - 1, false});
      ++n;
    }
  }

  void add_generated() {
    const long fixed = static_cast<long>(resources.size());
    // Not negative, since the steps before stop at the requested total. When it is 0 the loop
    // below does not run, so nothing is divided by it.
    const long count = o.resources - fixed;
    // Mostly items, spells and creatures, as in a real game.
    static const uint16_t kinds[] = {fx::restype::ITM, fx::restype::ITM, fx::restype::SPL, fx::restype::CRE,
                                     fx::restype::CRE, fx::restype::TWODA, fx::restype::IDS, fx::restype::BCS,
                                     fx::restype::DLG, fx::restype::DLG, fx::restype::WAV, fx::restype::WAV};
    // The position in this list is the kind: the selection below, the counters and the switch all
    // use the same numbering.
    static const char* const prefixes[] = {"ITM", "SPL", "CRE", "TAB", "IDS", "BCS", "DLG", "SND"};
    for (long i = 0; i < count; ++i) {
      const uint16_t type = kinds[i % std::size(kinds)];
      const int kind = type == fx::restype::ITM ? 0 : type == fx::restype::SPL ? 1 : type == fx::restype::CRE ? 2
                     : type == fx::restype::TWODA ? 3 : type == fx::restype::IDS ? 4 : type == fx::restype::BCS ? 5
                     : type == fx::restype::DLG ? 6 : 7;
      const long number = ++counters[kind];
      // Spreads the resources evenly in runs: with 60 of them and 3 archives, the first 20 go to
      // archive 0, the next 20 to 1 and the rest to 2. Since i is below count, the index stays
      // below biffs.
      Resource r{numbered(prefixes[kind], number, 5), type, {}, i * o.biffs / count, false};
      switch (kind) {
        case 0: r.data = item(any_string(), any_string(), static_cast<uint16_t>(rng.below(0x20)),
                              1 + rng.below(5000), rng.below(20));
          break;
        case 1: r.data = spell(any_string(), static_cast<uint16_t>(1 + rng.below(2)), 1 + rng.below(9)); break;
        case 2: r.data = creature(any_string()); break;
        // Encrypts the first, fourth, seventh and so on of this kind.
        case 3: r.data = number % 3 == 1 ? fx::xor_encrypt(table_2da(rng)) : table_2da(rng); break;
        case 4: r.data = number % 3 == 1 ? fx::xor_encrypt(table_ids(rng)) : table_ids(rng); break;
        case 5: r.data = "SC\nSC\n"; break;
        // The name given above must match the one mkgame::dialogue builds for the same number,
        // "DLG" and five digits, because the links between dialogues use it. Numbers run without
        // gaps, so every earlier dialogue exists.
        case 6: r.data = mkgame::dialogue(o.seed, number, o.strings); break;
        default: r.data = sound(rng); break;
      }
      resources.push_back(std::move(r));
    }
  }

  // Final only after add_generated has run. The fixed DEMOSND1 is not counted.
  long wav_count() const { return counters[7]; }
};

struct OverrideFile {
  std::string name;  // NAME.EXT
  std::string data;
};

// The first two replace archived resources with fixed names, then shadows of generated items
// alternate with new items found only in override.
std::vector<OverrideFile> make_override(const Options& o, const std::vector<Resource>& resources, Rng& rng) {
  std::vector<OverrideFile> out;
  // These pointers stay valid because the list of resources is not changed while this function
  // runs.
  std::vector<const Resource*> items;
  for (const Resource& r : resources)
    if (r.type == fx::restype::ITM && r.name != "DEMOSWRD") items.push_back(&r);
  size_t next_item = 0;
  long fresh = 0;
  for (long i = 0; i < o.override_files; ++i) {
    if (i == 0) {
      out.push_back({"HPCLASS.2DA", kHpClassOverride});
    } else if (i == 1) {
      out.push_back({"DEMOSWRD.ITM", item(strref_or_none(o.strings, kSwordName),
                                          strref_or_none(o.strings, kSwordText), 0x14, 150, 4)});
    } else if (i % 2 == 0 && next_item < items.size()) {
      std::string data = items[next_item]->data;
      fx::put32_at(data, 0x34, 99999);  // price, so the copy differs from the archived one
      out.push_back({items[next_item]->name + ".ITM", data});
      ++next_item;
    } else {
      out.push_back({numbered("OVR", ++fresh, 5) + ".ITM",
                     item(strref_or_none(o.strings, kFixedCount + rng.below(1000)), 0xFFFFFFFFu, 0x14,
                          1 + rng.below(900), 3)});
    }
  }
  return out;
}

void write(const fs::path& p, const std::string& bytes) { fx::write_file(p.string(), bytes); }

// The order of the steps matters: resources come first because the strings need the number of
// sounds, loose files are copied before the archives take the data, and the KEY is written after
// the archives because it records their sizes.
int run(const Options& o) {
  Rng rng = Rng::from_seed(o.seed);
  // A separate generator for the resources keeps their draws from shifting those of the strings
  // and loose files.
  Generator gen{o, Rng::from_seed(o.seed ^ 0xC0FFEE), {}, {}};
  gen.add_fixed();
  gen.add_ids_set();
  gen.add_generated();
  Tables tlk = make_strings(o.strings, rng, gen.wav_count());

  const fs::path dir(o.out);
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "override");
  const long first_cd = o.biffs - o.cd_biffs;
  if (o.cd_biffs > 0) {
    // Nothing is placed in cd1, but the INI file written below names it, so the directory has to
    // exist.
    fs::create_directories(dir / "cd1");
    fs::create_directories(dir / "cd2" / "data");
  }

  // Taken before the archives take the resources' bytes over.
  const std::vector<OverrideFile> loose = make_override(o, gen.resources, rng);

  // Archive contents and the KEY's resource entries.
  std::vector<std::vector<fx::BiffFile>> files(o.biffs);
  std::vector<std::vector<fx::BiffTileset>> tilesets(o.biffs);
  std::vector<fx::KeyRes> key_res;
  key_res.reserve(gen.resources.size());
  for (Resource& r : gen.resources) {
    const uint32_t biff = static_cast<uint32_t>(r.biff);
    if (r.tileset) {
      // Computed before the next line moves the data away and leaves nothing reliable to measure.
      const uint32_t count = static_cast<uint32_t>(r.data.size() / kTileSize);
      tilesets[biff].push_back({count, kTileSize, r.type, std::move(r.data)});
      // Tilesets are numbered from 1, so the size after adding is the number itself; files count
      // from 0 and need one less.
      key_res.push_back({r.name, r.type, fx::tileset_locator(biff, static_cast<uint32_t>(tilesets[biff].size()))});
    } else {
      files[biff].push_back({r.type, std::move(r.data)});
      key_res.push_back({r.name, r.type, fx::file_locator(biff, static_cast<uint32_t>(files[biff].size() - 1))});
    }
  }

  std::vector<fx::KeyBiff> key_biffs;
  size_t archive_bytes = 0;
  for (long b = 0; b < o.biffs; ++b) {
    // Compression counts archives from the front and cd2 from the back, so one archive can be
    // both.
    const bool packed = b < o.compressed;
    const std::string base = numbered(packed ? "BIFC" : "BIFF", b, 2);
    std::string bytes = fx::biff_file(files[b], tilesets[b]);
    // Releases the contents once they are packed, so that not every archive's data is held twice
    // until the end.
    files[b].clear();
    tilesets[b].clear();
    if (packed) bytes = fx::bifc_file(bytes, 64 * 1024);
    // The KEY names archives the way the games do; the disk holds whatever case the install made.
    const std::string key_name = o.lowercase ? "DATA\\" + base + ".BIF" : "data\\" + base + ".bif";
    // With lowercase names, archive 0 is "DATA\BIFC00.BIF" in the KEY but bifc00.bif on disk, so a
    // reader has to match names without regard to case.
    const std::string disk_name = o.lowercase ? lower(base) + ".bif" : base + ".bif";
    // The KEY still says data for an archive on cd2; a reader gets there through the directories
    // named in baldur.ini.
    const fs::path where = (b >= first_cd ? dir / "cd2" / "data" : dir / "data") / disk_name;
    write(where, bytes);
    // The size recorded is that of the file on disk, which for a packed archive is the size after
    // compression.
    key_biffs.push_back({key_name, static_cast<uint32_t>(bytes.size()), 1});
    archive_bytes += bytes.size();
  }
  write(dir / "chitin.key", fx::key_file(key_biffs, key_res));
  write(dir / "dialog.tlk", fx::tlk_file(tlk.male));
  write(dir / "dialogf.tlk", fx::tlk_file(tlk.female));

  for (const OverrideFile& f : loose) write(dir / "override" / (o.lowercase ? lower(f.name) : f.name), f.data);

  if (o.cd_biffs > 0) {
    // Games keep the hard-drive copies of their CDs in the alias section of their INI file.
    const std::string abs = fs::absolute(dir).lexically_normal().string();
    std::string ini = "[Alias]\r\nHD0:=" + abs + "\r\nCD1:=" + abs + "/cd1\r\nCD2:=" + abs + "/cd2\r\n";
    write(dir / "baldur.ini", ini);
  }

  long differing = 0;
  // Each comparison adds 1 or 0, which counts the strings whose two forms differ.
  for (size_t i = 0; i < tlk.male.size(); ++i) differing += tlk.male[i].text != tlk.female[i].text;
  std::printf(
      "mkgame: wrote %s: chitin.key with %zu resources in %ld BIFFs (%ld compressed, %ld on cd2, %zu bytes of archives), "
      "dialog.tlk and dialogf.tlk with %ld strings (%ld female forms differ), %zu override files, seed %llu\n",
      o.out.c_str(), key_res.size(), o.biffs, o.compressed, o.cd_biffs, archive_bytes, o.strings, differing,
      loose.size(), o.seed);
  return 0;
}

}  // namespace

// Wrong arguments end the program inside parse_args. An exception from the run, such as a
// directory that cannot be created, becomes a message and status 1.
int main(int argc, char** argv) {
  Options o = parse_args(argc, argv);
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkgame: %s\n", e.what());
    return 1;
  }
}
