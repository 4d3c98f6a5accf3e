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

// Keep the cached listings right after the program itself made or removed the (resolved)
// path. Every other change made through this layer calls them; tests need not.
void note_created(const std::string& path);
void note_removed(const std::string& path);
// Forgets every listing: after commands that may have changed the disk in any way.
void forget_listings();
// How many directory listings were read so far (tests of the cache).
long listings_read();

}  // namespace kavix::frame
