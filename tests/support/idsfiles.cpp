/*
 * Holds small IDS texts as string constants and turns them into the files of a game that scripts
 * can be compiled against. The constants are gathered once into a shared list, which can be
 * searched by name or converted into archive resources, some of them encrypted. Those resources,
 * or a caller's own, are then packed into one BIFF, with a KEY that points into it, a string table
 * and an override directory. List order carries meaning: it decides which texts are encrypted and
 * which file index each resource gets. A symbol file named after the star in a trigger or action
 * parameter must also be in the list, so a new declaration may need a new text here.
 */
#include "idsfiles.h"

#include <filesystem>
#include <stdexcept>

namespace kavix::fixture {

namespace {

// Triggers: hexadecimal numbers, one declaration per line. 0x4040 is declared twice (the form
// with a string is the later one), the way game files overload a number.
const char kTrigger[] =
    "IDS V1.0\n"
    "/* Conditions that scripts test; the number is what compiled scripts hold. */\n"
    "0x4001 OR(I:OrCount*)\n"
    "0x4002 True()\n"
    "0x4003 False()\n"
    "0x4004 Global(S:Name*,S:Area*,I:Value*)\n"
    "0x4005 GlobalGT(S:Name*,S:Area*,I:Value*)\n"
    "0x4006 GlobalLT(S:Name*,S:Area*,I:Value*)\n"
    "0x4007 GlobalTimerExpired(S:Name*,S:Area*)\n"
    "0x4008 See(O:Object*)\n"
    "0x4009 Dead(S:Name*)\n"
    "0x400A HasItem(S:ResRef*,O:Object*)\n"
    "0x400B PartyHasItem(S:Item*)\n"
    "0x400C HPPercentLT(O:Object*,I:Hit Points*)\n"
    "0x400D CheckStat(O:Object*,I:Value*,I:StatNum*Stats)\n"
    "0x400E CheckStatGT(O:Object*,I:Value*,I:StatNum*Stats)\n"
    "0x400F Range(O:Object*,I:Range*)\n"
    "0x4010 HaveSpell(I:Spell*Spell)\n"
    "0x4011 StateCheck(O:Object*,I:State*State)\n"
    "0x4012 Class(O:Object*,I:Class*Class)\n"
    "0x4013 Race(O:Object*,I:Race*Race)\n"
    "0x4014 Allegiance(O:Object*,I:Allegiance*EA)\n"
    "0x4015 Gender(O:Object*,I:Sex*Gender)\n"
    "0x4016 Alignment(O:Object*,I:Alignment*Align)\n"
    "0x4017 Specifics(O:Object*,I:Specifics*Specific)\n"
    "0x4018 NumTimesTalkedTo(I:Num*)\n"
    "0x4019 NumTimesTalkedToGT(I:Num*)\n"
    "0x401A Detect(O:Object*)\n"
    "0x401B TimeOfDay(I:Time*TimeODay)\n"
    "0x401C Difficulty(I:Level*Difflev)\n"
    "0x401D InParty(O:Object*)\n"
    "0x401E AreaCheck(S:ResRef*)\n"
    "0x401F Exists(O:Object*)\n"
    "0x4020 Heard(O:Object*,I:ID*Shoutids)\n"
    "0x4021 NumInParty(I:Num*)\n"
    "0x4022 CombatCounter(I:Num*)\n"
    "0x4023 Clicked(O:Object*)\n"
    "0x4024 Opened(O:Object*)\n"
    "0x4025 Entered(O:Object*)\n"
    "0x4026 PartyGoldGT(I:Amount*)\n"
    "0x4027 AttackedBy(O:Object*,I:Style*AStyles)\n"
    "0x4028 Die()\n"
    "0x4029 ActionListEmpty()\n"
    "0x402A OnCreation()\n"
    "0x402B NumItemsParty(S:ResRef*,I:Num*)\n"
    "0x402C Delay(I:Delay*)\n"
    "0x402D IsValidForPartyDialog(O:Object*)\n"
    "0x4040 TookDamage()\n"
    "0x4040 TookDamageFrom(S:Name*)\n";

// Actions: decimal numbers, CR LF line ends, and a few blanks and tabs where people put them.
const char kAction[] =
    "IDS V1.0\r\n"
    "0 NoAction()\r\n"
    "1 ActionOverride(O:Actor*,A:Action*)\r\n"
    "2 Wait(I:Time*)\r\n"
    "3 Attack(O:Target*)\r\n"
    "4 MoveToPoint(P:Point*)\r\n"
    "5 MoveToObject(O:Target*)\r\n"
    "6 SetGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "7 IncrementGlobal(S:Name*,S:Area*,I:Value*)\r\n"
    "8 SetGlobalTimer(S:Name*,S:Area*,I:Time*GTimes)\r\n"
    "9 RealSetGlobalTimer(S:Name*,S:Area*,I:Time*GTimes)\r\n"
    "10 CreateCreature(S:NewObject*,P:Location*,I:Face*)\r\n"
    "11 CreateCreatureObject(S:ResRef*,O:Object*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "12 CreateCreatureAtLocation(S:GLOBAL*,S:Area*,S:ResRef*)\r\n"
    "13 CreateItem(S:ResRef*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "14 DestroyItem(S:ResRef*)\r\n"
    "15 GiveItem(S:Object*,O:Target*)\r\n"
    "16 GiveItemCreate(S:ResRef*,O:Target*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "17 UseItem(S:Object*,O:Target*)\r\n"
    "18 DisplayString(O:Object*,I:StrRef*)\r\n"
    "19 DisplayStringHead(O:Object*,I:StrRef*)\r\n"
    "20 DisplayStringNoName(O:Object*,I:StrRef*)\r\n"
    "21 SpellRES(S:RES*,O:Target*)\r\n"
    "22 ForceSpellRES(S:RES*,O:Target*)\r\n"
    "23 ReallyForceSpellRES(S:RES*,O:Target*)\r\n"
    "24 ApplySpellRES(S:RES*,O:Target*)\r\n"
    "25 AddSpecialAbility(S:ResRef*)\r\n"
    "26 Spell(O:Target*,I:Spell*Spell)\r\n"
    "27 ForceSpell(O:Target*,I:Spell*Spell)\r\n"
    "28 StartDialogueNoSet(O:Object*)\r\n"
    "29 Dialogue(O:Object*)\r\n"
    "30 EscapeArea()\r\n"
    "31 DestroySelf()\r\n"
    "32 Continue()\r\n"
    "33 ChangeAIScript(S:ScriptFile*,I:Level*Scrlev)\r\n"
    "34 SetNumTimesTalkedTo(I:Num*)\r\n"
    "35 PlaySound(S:Sound*)\r\n"
    "36 GiveGoldForce(I:Amount*)\r\n"
    "37 Shout(I:ID*Shoutids)\r\n"
    "38 Enemy()\r\n"
    "39 Face(I:Direction*)\r\n"
    "40 JumpToPoint(P:Point*)\r\n"
    "41 CreateCreatureOffScreen(S:ResRef*,I:Face*)\r\n"
    "42 CreateCreatureObjectOffScreen(S:ResRef*,O:Object*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "43 CreateCreatureObjectDoor(S:ResRef*,O:Object*,I:Usage1*,I:Usage2*,I:Usage3*)\r\n"
    "44 PlayDead(I:Time*)\r\n"
    "45 RandomWalk()\r\n"
    "46 SetInterrupt(I:State*Boolean)\r\n"
    "47 ChangeEnemyAlly(O:Object*,I:Value*EA)\r\n"
    "48 ChangeSpecifics(O:Object*,I:Value*Specific)\r\n"
    "49 SmallWait(I:Time*)\r\n"
    "50 AddXPObject(O:Object*,I:XP*)\r\n"
    "51 StartCutScene(S:CutScene*)\r\n"
    "52 MoveBetweenAreas(S:Area*,P:Location*,I:Face*)\r\n"
    "53 EquipItem(S:Object*)\r\n"
    "54 RunAwayFrom(O:Creature*,I:Time*)\r\n"
    "55 MoveToPointNoInterrupt(P:Point*)\r\n"
    "56\tFadeToColor(P:Point*,I:Blue*)\r\n"
    "57 FadeFromColor(P:Point*,I:Blue*)\r\n"
    "58 SetGlobalTimerRandom(S:Name*,S:Area*,I:Min*,I:Max*)\r\n"
    "59 ActionListClear()   // the queue, not the script\r\n"
    "60 StartDialogOverride(S:DialogFile*,O:Target*)\r\n"
    "108 AddexperienceParty(I:XP*)\r\n"
    "111 TakePartyGold(I:Num*)\r\n"
    "150 StartStore(S:Store*,O:Target*)\r\n";

// Object functions: Myself starts the chain, the others are applied to what is inside them.
const char kObject[] =
    "IDS V1.0\n"
    "0 NOTHING\n"
    "1 Myself\n"
    "2 LastAttackerOf\n"
    "3 LastCommandedBy\n"
    "4 Protagonist\n"
    "5 LastSeenBy\n"
    "6 LastTalkedToBy\n"
    "7 LastHeardBy\n"
    "8 LastHitter\n"
    "9 LastTargetedBy\n"
    "10 NearestEnemyOf\n"
    "11 SecondNearestEnemyOf\n"
    "12 ThirdNearestEnemyOf\n"
    "13 Nearest\n"
    "14 LeaderOf\n"
    "15 StrongestOf\n"
    "16 WeakestOf\n"
    "17 MostDamagedOf\n"
    "18 LeastDamagedOf\n"
    "19 WorstAC\n"
    "20 GroupOf\n"
    "21 Player1\n"
    "22 Player2\n"
    "23 Player3\n"
    "24 Player4\n"
    "25 Player5\n"
    "26 Player6\n"
    "27 LastSummonerOf\n"
    "28 ProtectedBy\n"
    "29 LastTrigger\n"
    "30 NearestMyGroupOfType\n"
    "31 NearestEnemyOfType\n"
    "32 SelectedCharacter\n";

// Named by the last parameter of Allegiance and of ChangeEnemyAlly. The numbers ascend but leave
// wide gaps, so a symbol's value can't be worked out from its line position.
const char kEa[] =
    "IDS V1.0\n"
    "0 ANYONE\n"
    "2 PC\n"
    "3 FAMILIAR\n"
    "4 ALLY\n"
    "5 CONTROLLED\n"
    "6 CHARMED\n"
    "28 GOODBUTRED\n"
    "29 GOODBUTBLUE\n"
    "30 GOODCUTOFF\n"
    "31 NOTGOOD\n"
    "126 ANYTHING\n"
    "128 NEUTRAL\n"
    "199 NOTEVIL\n"
    "200 EVILCUTOFF\n"
    "201 EVILBUTGREEN\n"
    "202 EVILBUTBLUE\n"
    "255 ENEMY\n";

// No trigger or action parameter names this file; it is in the set as one of the object-specifier
// files.
const char kGeneral[] =
    "IDS V1.0\n"
    "1 HUMANOID\n"
    "2 ANIMAL\n"
    "3 DEAD\n"
    "4 UNDEAD\n"
    "5 GIANTHUMANOID\n"
    "6 FROZEN\n"
    "255 MONSTER\n";

// The Race trigger refers to this text as "Race", while the set stores it as "RACE". Lookups
// compare names exactly, so whoever follows a parameter to its file has to convert the name to
// upper case first.
const char kRace[] =
    "IDS V1.0\n"
    "1 HUMAN\n"
    "2 ELF\n"
    "3 HALF_ELF\n"
    "4 DWARF\n"
    "5 HALFLING\n"
    "6 GNOME\n"
    "7 HALFORC\n"
    "101 ANKHEG\n"
    "102 BASILISK\n"
    "111 GOBLIN\n"
    "112 KOBOLD\n"
    "113 OGRE\n"
    "114 ORC\n"
    "115 TROLL\n"
    "120 SPIDER\n"
    "121 WOLF\n"
    "130 SKELETON\n"
    "131 GHOUL\n";

// Combined classes are single symbols joined by underscores, and one symbol can be the beginning
// of another: FIGHTER, FIGHTER_MAGE and FIGHTER_MAGE_THIEF are 2, 7 and 10. A lookup has to match
// the whole symbol.
const char kClass[] =
    "IDS V1.0\n"
    "1 MAGE\n"
    "2 FIGHTER\n"
    "3 CLERIC\n"
    "4 THIEF\n"
    "5 BARD\n"
    "6 PALADIN\n"
    "7 FIGHTER_MAGE\n"
    "8 FIGHTER_CLERIC\n"
    "9 FIGHTER_THIEF\n"
    "10 FIGHTER_MAGE_THIEF\n"
    "11 DRUID\n"
    "12 RANGER\n"
    "13 MAGE_THIEF\n"
    "14 CLERIC_MAGE\n"
    "15 CLERIC_THIEF\n"
    "16 FIGHTER_DRUID\n"
    "17 FIGHTER_MAGE_CLERIC\n"
    "18 CLERIC_RANGER\n"
    "19 SORCERER\n"
    "20 MONK\n";

// Used by the Specifics trigger and the ChangeSpecifics action. Both names end in s, but the file
// name in their parameters does not.
const char kSpecific[] =
    "IDS V1.0\n"
    "1 GUARDIAN\n"
    "2 QUEST_GIVER\n"
    "3 MERCHANT\n"
    "4 PRIEST\n"
    "5 INNKEEPER\n"
    "6 CULTIST\n";

// Reached through the parameter "I:Sex*Gender": the part before the star is only the parameter's
// label, and the part after it selects this file.
const char kGender[] =
    "IDS V1.0\n"
    "1 MALE\n"
    "2 FEMALE\n"
    "3 OTHER\n"
    "4 NEITHER\n"
    "5 BOTH\n"
    "6 SUMMONED\n";

// Alignment bytes: the high nibble is law/chaos, the low one good/evil.
const char kAlign[] =
    "IDS V1.0\n"
    "0x00 NONE\n"
    "0x01 MASK_GOOD\n"
    "0x02 MASK_GENEUTRAL\n"
    "0x03 MASK_EVIL\n"
    "0x10 MASK_LAWFUL\n"
    "0x11 LAWFUL_GOOD\n"
    "0x12 LAWFUL_NEUTRAL\n"
    "0x13 LAWFUL_EVIL\n"
    "0x20 MASK_LCNEUTRAL\n"
    "0x21 NEUTRAL_GOOD\n"
    "0x22 NEUTRAL\n"
    "0x23 NEUTRAL_EVIL\n"
    "0x30 MASK_CHAOTIC\n"
    "0x31 CHAOTIC_GOOD\n"
    "0x32 CHAOTIC_NEUTRAL\n"
    "0x33 CHAOTIC_EVIL\n";

// The second line is a comment with no number, so a reader must skip it rather than take it for an
// entry. HaveSpell, Spell and ForceSpell all take their symbols from here.
const char kSpell[] =
    "IDS V1.0\n"
    "// clerical spells 1xxx, wizard spells 2xxx, innate abilities 3xxx\n"
    "1101 CLERIC_BLESS\n"
    "1102 CLERIC_CURE_LIGHT_WOUNDS\n"
    "1103 CLERIC_PROTECTION_FROM_EVIL\n"
    "1201 CLERIC_BARKSKIN\n"
    "1202 CLERIC_SILENCE_15_FOOT\n"
    "1301 CLERIC_DISPEL_MAGIC\n"
    "2101 WIZARD_MAGIC_MISSILE\n"
    "2102 WIZARD_SLEEP\n"
    "2103 WIZARD_SHIELD\n"
    "2201 WIZARD_INVISIBILITY\n"
    "2202 WIZARD_MIRROR_IMAGE\n"
    "2301 WIZARD_FIREBALL\n"
    "2302 WIZARD_HASTE\n"
    "3101 INNATE_LAY_ON_HANDS\n";

// Serves the StatNum parameter of CheckStat and CheckStatGT. THAC0 ends in a digit, so symbols are
// not purely letters and underscores.
const char kStats[] =
    "IDS V1.0\n"
    "1 MAXHITPOINTS\n"
    "2 ARMORCLASS\n"
    "7 THAC0\n"
    "9 SAVEVSDEATH\n"
    "18 RESISTFIRE\n"
    "34 LEVEL\n"
    "36 STR\n"
    "38 INT\n"
    "39 WIS\n"
    "40 DEX\n"
    "41 CON\n"
    "42 CHR\n"
    "44 XP\n"
    "45 GOLD\n"
    "46 MORALE\n"
    "48 REPUTATION\n";

// State bits; the top bit reads as a negative number.
const char kState[] =
    "IDS V1.0\n"
    "0x00000000 STATE_NORMAL\n"
    "0x00000001 STATE_SLEEPING\n"
    "0x00000002 STATE_BERSERK\n"
    "0x00000004 STATE_PANIC\n"
    "0x00000008 STATE_STUNNED\n"
    "0x00000010 STATE_INVISIBLE\n"
    "0x00000020 STATE_HELPLESS\n"
    "0x00000800 STATE_DEAD\n"
    "0x00008000 STATE_POISONED\n"
    "0x00040000 STATE_HASTED\n"
    "0x80000000 STATE_REALLY_DEAD\n";

// TIMEODAY fills the eight characters a KEY resource name can hold, as do SPECIFIC, ALIGNMEN and
// SHOUTIDS. A longer name would be cut in the KEY and no longer match the parameter that names it.
const char kTimeODay[] = "IDS V1.0\n0 DAY\n1 DUSK\n2 NIGHT\n3 MORNING\n";
// Numbering starts at 1, so 0 has no symbol here, unlike in kTimeODay.
const char kDifflev[] = "IDS V1.0\n1 EASIEST\n2 EASY\n3 NORMAL\n4 HARD\n5 HARDEST\n";
// Shared by the Heard trigger and the Shout action, so one symbol gives the same number on both
// sides of a script.
const char kShoutids[] = "IDS V1.0\n1 ALERT\n2 HELP\n3 ASSIST\n99 CALL_GUARDS\n151 ATTACK_TOGETHER\n";
// Named by the second parameter of AttackedBy.
const char kAStyles[] = "IDS V1.0\n1 DEFAULT\n2 MELEE\n3 RANGED\n4 SPELL\n";
// The values are multiples of one another: 60 is ten rounds of 6, 300 is five turns, 7200 is 24
// hours and 50400 is seven days. SetGlobalTimer and RealSetGlobalTimer use them;
// SetGlobalTimerRandom takes plain numbers.
const char kGTimes[] =
    "IDS V1.0\n"
    "6 ONE_ROUND\n"
    "12 TWO_ROUNDS\n"
    "18 THREE_ROUNDS\n"
    "60 ONE_TURN\n"
    "300 ONE_HOUR\n"
    "7200 ONE_DAY\n"
    "50400 ONE_WEEK\n";
// Used by ChangeAIScript. The number 3 is skipped, so the levels are not a continuous range.
const char kScrlev[] =
    "IDS V1.0\n0 OVERRIDE\n1 AREA\n2 SPECIFICS\n4 CLASS\n5 RACE\n6 GENERAL\n7 DEFAULT\n";
// SetInterrupt's parameter is labelled State but names this file after the star, so its symbols
// come from here and not from kState.
const char kBoolean[] = "IDS V1.0\n0 FALSE\n1 TRUE\n";

// Positions matter, because ids_resources encrypts by index: inserting or moving an entry changes
// which files end up encrypted. ALIGN and ALIGNMEN share one text at indexes 9 and 10, so by
// default the same content is stored once plain and once encrypted.
std::vector<IdsText> make_set() {
  return {
      {"TRIGGER", kTrigger},   {"ACTION", kAction},     {"OBJECT", kObject},     {"EA", kEa},
      {"GENERAL", kGeneral},   {"RACE", kRace},         {"CLASS", kClass},       {"SPECIFIC", kSpecific},
      {"GENDER", kGender},     {"ALIGN", kAlign},       {"ALIGNMEN", kAlign},    {"SPELL", kSpell},
      {"STATS", kStats},       {"STATE", kState},       {"TIMEODAY", kTimeODay}, {"DIFFLEV", kDifflev},
      {"SHOUTIDS", kShoutids}, {"ASTYLES", kAStyles},   {"GTIMES", kGTimes},     {"SCRLEV", kScrlev},
      {"BOOLEAN", kBoolean},
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so references into it stay valid,
// including those ids_text returns.
const std::vector<IdsText>& ids_set() {
  static const std::vector<IdsText> set = make_set();
  return set;
}

// Matches the exact upper-case name without extension by a linear search; "Spell" or "SPELL.IDS"
// is not found. The result refers to the shared set and is not a copy.
const std::string& ids_text(std::string_view name) {
  for (const IdsText& f : ids_set())
    if (f.name == name) return f.text;
  throw std::out_of_range("no IDS file " + std::string(name) + " in the fixture set");
}

// Keeps the input order and copies the texts, so the caller may change the result without touching
// the set. An empty list gives an empty result.
std::vector<GameResource> ids_resources(const std::vector<IdsText>& files) {
  std::vector<GameResource> out;
  // Indexes 1, 4, 7 and so on are encrypted. In the default set of 21 files that makes seven,
  // starting with ACTION, GENERAL and SPECIFIC, while TRIGGER and OBJECT stay plain.
  for (size_t i = 0; i < files.size(); ++i)
    out.push_back({files[i].name, restype::IDS, i % 3 == 1 ? xor_encrypt(files[i].text) : files[i].text});
  return out;
}

// Files are written one after another, so an exception part way leaves the earlier ones on disk.
// Any resource type is accepted, not only IDS.
void write_script_game(const std::string& dir, const std::vector<GameResource>& resources,
                       const std::vector<TlkEntry>& strings) {
  std::vector<BiffFile> files;
  std::vector<KeyRes> entries;
  for (const GameResource& r : resources) {
    // Must run before the push_back to files: the current size is the index the resource is about
    // to get, 0 for the first and 1 for the second. The locator has 14 bits for that index, so one
    // archive can address at most 16384 resources.
    entries.push_back({r.name, r.type, file_locator(0, static_cast<uint32_t>(files.size()))});
    files.push_back({r.type, r.data});
  }
  // Built before the KEY, which records the archive's size in bytes.
  const std::string biff = biff_file(files);
  // Also creates dir and dir/data when they are missing, since write_file makes parent
  // directories.
  write_file(dir + "/data/SCRIPTS.bif", biff);
  // The KEY stores the archive name with a backslash, as games do, although the file was written
  // with a forward slash; a reader has to convert the separator. The archive is the only BIFF
  // entry, which is why the locators use BIFF index 0.
  write_file(dir + "/chitin.key", key_file({{"data\\SCRIPTS.bif", static_cast<uint32_t>(biff.size()), 1}}, entries));
  // A string's position in the vector is its index in the table.
  write_file(dir + "/dialog.tlk", tlk_file(strings));
  // An existing directory is not an error and keeps its contents, so override is empty only when
  // dir starts out fresh.
  std::filesystem::create_directories(dir + "/override");
}

}  // namespace kavix::fixture
