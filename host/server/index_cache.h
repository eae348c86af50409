// Where the frame server keeps a movie's index between commands: one file
// per movie path in the cache folder ($XDG_CACHE_HOME/pxhost, else
// ~/.cache/pxhost), holding the key of the file it was made of (real path,
// size, modification time in nanoseconds, the libraries' versions). An
// index is written under a temporary name in the same folder and renamed,
// so that commands running at once each see a whole file or none; one that
// is stale, foreign or damaged is made again, never trusted. A folder that
// cannot be written costs only the next command an index pass.
#pragma once

#include <string>

#include "movie_index.h"

// The key of the file at `path` as it is now; `libraries` names the
// versions of the libraries that read it. False with one line when the
// file cannot be found.
bool IndexKeyOf(const std::string& path, const std::string& libraries, IndexKey* key, std::string* problem);

// `configured` when given, else $XDG_CACHE_HOME/pxhost (an absolute
// $XDG_CACHE_HOME only), else $HOME/.cache/pxhost; empty when none can be
// named.
std::string IndexCacheFolder(const std::string& configured);

// The index file of a movie in `folder`: its name follows from the real
// path alone, so that a changed movie's new index replaces the old one.
std::string IndexFilePath(const std::string& folder, const IndexKey& key);

// The cached index of `key`; false with the reason (none yet, stale,
// damaged) when there is none to trust.
bool LoadCachedIndex(const std::string& folder, const IndexKey& key, MovieIndex* index, std::string* why);

// Writes the index (making the folder when needed) under a temporary name
// and renames it into place. False with one line when it cannot.
bool StoreCachedIndex(const std::string& folder, const MovieIndex& index, std::string* problem);
