// Game paths as the games and mods write them, on file systems that tell letter case apart.
// Only the platform layer and its tests use this; everything else passes names as written.
#pragma once
#include <string>

namespace kavix::frame {

// The path a file operation on `name` takes. Off Windows: `name` itself when it exists as
// written; otherwise "\" separates directories too, and every component that is not on the
// disk as written is matched without regard to ASCII letter case. Of several entries that
// differ only in case, the one written exactly wins, else the first in byte order (so
// "Foo" before "foo"). Components from the first that matches nothing on stay as written, so
// a new file gets the name given inside the directories that exist. On Windows: `name`.
std::string resolve_path(const std::string& name);

// resolve_path for a file about to be created exclusively (which fails if the name is taken): a
// name no entry of a fresh listing matches is not asked of the system, the creation tells.
std::string resolve_new_path(const std::string& name);

// Keep the cached listings right after the program itself made or removed the (resolved)
// path. Every other change made through this layer calls them; tests need not.
void note_created(const std::string& path);
void note_removed(const std::string& path);
// Between these (nested pairs count once), the program is taken to be the only one changing the
// directory `dir` (as written): its listing's freshness is checked once, at the start, instead of
// at every name looked up in it, and the program's own changes keep it; a name the listing lacks
// is still asked of the system. The end forgets the listing, so that whatever others changed in
// the directory meanwhile shows afterwards.
void begin_writes_into(const std::string& dir);
void end_writes_into(const std::string& dir);
// Forgets every listing: after commands that may have changed the disk in any way.
void forget_listings();
// How many directory listings were read so far (tests of the cache).
long listings_read();
// How many times this layer asked the system about a path (tests of the cache).
long paths_asked();

}  // namespace kavix::frame
