// The resource index (CHITIN.KEY): which BIFF archive holds each resource, and where.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/session.h"
#include "frame/util.h"

namespace kavix::game {

struct KeyBiff {
  int size = 0;
  std::string file_name;  // as stored, e.g. "data\\AREA000A.bif"
  int locations = 0;
};

struct KeyResource {
  std::string name;  // as stored (case kept)
  int type = 0;
  int file_index = 0;
  int tileset_index = 0;  // counts from 1; only TIS resources use it
  int biff_index = 0;
};

class KeyIndex {
 public:
  std::string file_name;  // the file the index came from, for messages
  std::vector<KeyBiff> biffs;
  std::vector<KeyResource> resources;

  // Call after changing `resources` by hand; load() does it, and find() rebuilds the map by
  // itself when the number of resources changed.
  void reindex();
  // Position in `resources` of the first entry with this name (compared in upper case) and
  // type, or -1.
  int lookup(std::string_view name, int type) const;

 private:
  // Open addressing on (upper-case name packed into 8 bytes, type) under a keyed hash: one
  // probe is usually one cache line.
  struct Slot {
    uint64_t name = 0;
    int32_t position = -1;  // -1: empty
    uint16_t type = 0;
  };
  void rebuild() const;
  mutable std::vector<Slot> slots_;
  mutable size_t indexed_ = 0;
  mutable bool valid_ = false;
};

// Parses a KEY held in memory; file_name is used only in messages.
KeyIndex load_key(frame::Session& session, const std::string& file_name, std::string_view bytes);
// The index of a run without a game.
KeyIndex empty();

// Code of an extension (any case), nullopt for one that no resource type has.
std::optional<int> known_type(std::string_view ext);
// Code of an extension (any case). An unknown extension prints an error and throws NotFound.
int type_of_ext(frame::Console& console, const std::string& ext);
// Upper-case extension of a code, or "0x%X" for a code without one.
std::string ext_of_type(int code);

// The first entry (in KEY order) with this name and extension, compared in upper case;
// NotFound when there is none.
const KeyResource& find(frame::Console& console, const KeyIndex& index, const std::string& name,
                        const std::string& ext);

struct Location {
  std::string biff_path;  // stored BIFF name with ':' and '\' turned into '/'
  int file_index = 0;
  int tileset_index = 0;  // still counting from 1
};
// find, then where to read the entry. A resource naming a BIFF the KEY does not have
// prints an error and throws NotFound.
Location locate(frame::Console& console, const KeyIndex& index, const std::string& name, const std::string& ext);

// Every resource as NAME.EXT (stored name), in KEY order.
std::vector<std::string> resource_names(const KeyIndex& index);

// --list-biffs, --list-files and --biff.
void list_biffs(const KeyIndex& index, frame::Output& out);
void list_resources(const KeyIndex& index, frame::Output& out);
// names: BIFF file names, "/" or "\" and letter case aside; one that the KEY does not name is
// reported, and the run ends with its failed-item code.
void list_biff_contents(frame::Console& console, const KeyIndex& index, frame::Output& out,
                        const std::vector<std::string>& names);

}  // namespace kavix::game
