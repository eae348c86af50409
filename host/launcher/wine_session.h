// The project's Wine prefix as pxhost.exe runs in it: made once, its
// environment, and a Wine server kept warm between commands.
#pragma once

#include <string>
#include <vector>

// The environment of a Wine program in the prefix: WINEPREFIX and the
// lines of scripts/wine-environment.txt, as scripts/wine-env.sh sets them
// (a 32-bit prefix, quiet, no Mono or Gecko prompt, no crash dialog, the
// Japanese locale that gives the ANSI code page 932, the one TMPDIR).
std::vector<std::string> WineEnvironment(const std::string& prefix);

// Makes the prefix with scripts/wine-prefix when it is not ready; false
// with one line in *problem when that fails.
bool PreparePrefix(const std::string& root, const std::string& prefix, std::string* problem);

// How long the Wine server stays after the last command, in seconds.
enum { WINE_SERVER_KEEP_SECONDS = 30 };
// How long the server stays once no Wine program is left.
enum { WINE_SERVER_LINGER_SECONDS = 5 };

// Makes sure a Wine server for the prefix is running and that it and the
// prefix's desktop stay for WINE_SERVER_KEEP_SECONDS after the command, and
// that the prefix's services and desktop were started with their standard
// streams on /dev/null (they keep the streams of whatever starts them open
// for as long as they run). *wasCold: no server was running.
bool WarmWineServer(const std::string& prefix, bool* wasCold, std::string* problem);
