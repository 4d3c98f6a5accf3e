/*
 * Turns symbolic field names into byte offsets through a hash table filled from one constant
 * array. The first call to either public function builds the table, and later calls share it
 * unchanged. A lookup scans only the bucket its name hashes to, while the full listing is the
 * buckets laid end to end, so its order comes from the hash and not from the array.
 */
#include "install/patch_locations.h"

#include <array>

namespace kavix::install {
namespace {

// Names must stay unique, since a lookup stops at the first match. Offsets may repeat: NAME2 and
// STORE_NAME both give 0xc.
constexpr PatchLocation kEntries[] = {
    {"NAME1", 0x8},
    {"NAME2", 0xc},
    {"STORE_NAME", 0xc},
    {"UNIDENTIFIED_DESC", 0x50},
    {"DESC", 0x54},
    {"INITIAL_MEETING", 0xa4},
    {"MORALE", 0xa8},
    {"HAPPY", 0xac},
    {"UNHAPPY_ANNOYED", 0xb0},
    {"UNHAPPY_SERIOUS", 0xb4},
    {"UNHAPPY_BREAKING", 0xb8},
    {"LEADER", 0xbc},
    {"TIRED", 0xc0},
    {"BORED", 0xc4},
    {"BATTLE_CRY1", 0xc8},
    {"BATTLE_CRY2", 0xcc},
    {"BATTLE_CRY3", 0xd0},
    {"BATTLE_CRY4", 0xd4},
    {"BATTLE_CRY5", 0xd8},
    {"ATTACK1", 0xdc},
    {"ATTACK2", 0xe0},
    {"ATTACK3", 0xe4},
    {"ATTACK4", 0xe8},
    {"DAMAGE", 0xec},
    {"DYING", 0xf0},
    {"HURT", 0xf4},
    {"AREA_FOREST", 0xf8},
    {"AREA_CITY", 0xfc},
    {"AREA_DUNGEON", 0x100},
    {"AREA_DAY", 0x104},
    {"AREA_NIGHT", 0x108},
    {"SELECT_COMMON1", 0x10c},
    {"SELECT_COMMON2", 0x110},
    {"SELECT_COMMON3", 0x114},
    {"SELECT_COMMON4", 0x118},
    {"SELECT_COMMON5", 0x11c},
    {"SELECT_COMMON6", 0x120},
    {"SELECT_ACTION1", 0x124},
    {"SELECT_ACTION2", 0x128},
    {"SELECT_ACTION3", 0x12c},
    {"SELECT_ACTION4", 0x130},
    {"SELECT_ACTION5", 0x134},
    {"SELECT_ACTION6", 0x138},
    {"SELECT_ACTION7", 0x13c},
    {"INTERACTION1", 0x140},
    {"INTERACTION2", 0x144},
    {"INTERACTION3", 0x148},
    {"INTERACTION4", 0x14c},
    {"INTERACTION5", 0x150},
    {"INSULT", 0x154},
    {"COMPLIMENT1", 0x160},
    {"COMPLIMENT2", 0x164},
    {"COMPLIMENT3", 0x168},
    {"SPECIAL1", 0x16c},
    {"SPECIAL2", 0x170},
    {"SPECIAL3", 0x174},
    {"REACT_TO_DIE_GENERAL", 0x178},
    {"REACT_TO_DIE_SPECIFIC", 0x17c},
    {"MISCELLANEOUS", 0x180},
    {"RESPONSE_TO_COMPLIMENT2", 0x184},
    {"RESPONSE_TO_COMPLIMENT3", 0x188},
    {"RESPONSE_TO_INSULT1", 0x18c},
    {"RESPONSE_TO_INSULT2", 0x190},
    {"RESPONSE_TO_INSULT3", 0x194},
    {"DIALOGUE_HOSTILE", 0x198},
    {"DIALOGUE_DEFAULT", 0x19c},
    {"SELECT_RARE1", 0x1a0},
    {"SELECT_RARE2", 0x1a4},
    {"CRITICAL_HIT", 0x1a8},
    {"CRITICAL_MISS", 0x1ac},
    {"TARGET_IMMUNE", 0x1b0},
    {"INVENTORY_FULL", 0x1b4},
    {"PICKED_POCKET", 0x1b8},
    {"EXISTANCE1", 0x1bc},
    {"HIDDEN_IN_SHADOWS", 0x1bc},
    {"EXISTANCE2", 0x1c0},
    {"SPELL_DISRUPTED", 0x1c0},
    {"EXISTANCE3", 0x1c4},
    {"SET_A_TRAP", 0x1c4},
    {"EXISTANCE4", 0x1c8},
    {"EXISTANCE5", 0x1cc},
    {"BIO", 0x1cc},
};

// Changing this count, or the hash below, also reorders what patch_locations() returns.
constexpr size_t kBuckets = 101;

// FNV-1a: the names are short and fixed, any spreading hash will do.
size_t bucket_of(std::string_view name) {
  uint32_t h = 2166136261u;
  // Read as unsigned char so that a byte above 0x7f hashes alike whether plain char is signed or
  // not; the product wraps modulo 2^32.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h % kBuckets;
}

struct Table {
  std::array<std::vector<PatchLocation>, kBuckets> buckets;
  std::vector<PatchLocation> in_order;  // bucket by bucket, each bucket in filling order
  Table() {
    for (const PatchLocation& e : kEntries) buckets[bucket_of(e.name)].push_back(e);
    // Needs the buckets already filled by the loop above.
    for (const auto& b : buckets) in_order.insert(in_order.end(), b.begin(), b.end());
  }
};

const Table& table() {
  // Built once, on first use, even when several threads arrive together.
  static const Table t;
  return t;
}

}  // namespace

std::optional<int32_t> find_patch_location(std::string_view name) {
  // An empty name keeps the starting hash, 2166136261 % 101 = 68, and matches nothing in that
  // bucket, so it ends as nullopt.
  for (const PatchLocation& e : table().buckets[bucket_of(name)])
    if (e.name == name) return e.offset;
  return std::nullopt;
}

const std::vector<PatchLocation>& patch_locations() { return table().in_order; }

}  // namespace kavix::install
