// The names pxhost gives what it writes and reads, in one place for
// pxhost.exe and the pxhost command: the partial name an output is written
// under until the run completes, and a movie's name as the plug-in sees
// it. Paths may use '\' or '/'. Pure.
#pragma once

#include <string>

// The output without its trailing separators ("out/" is "out").
std::string OutputTarget(const std::string& path);

// Where the output is written until the run completes: beside it,
// "NAME.pxhost-partial". A name too long for that is shortened and told
// apart by a hash of the whole name, so that the partial name is never
// longer than a file name may be (255 bytes) and stays the same for the
// same output, as the removal of a killed run's partial file needs.
std::string PartialPathOf(const std::string& path);

// The last component of a path, without trailing separators.
std::string LastComponentOf(const std::string& path);
