// Small file helpers of the pxhost command.
#pragma once

#include <string>

bool Exists(const std::string& path);      // anything by that name, a dangling link too
bool IsFolder(const std::string& path);
// Removes a file, or a folder with everything in it; links are removed,
// never followed. False when something of it stays (errno says why).
bool RemoveTree(const std::string& path);
// The file a name leads to, through links (device and inode); 0 when
// there is none. Two names of one file have the same.
unsigned long long FileIdentity(const std::string& path);
// The folder of a path ("." for a bare name, "/" for one in the root).
std::string FolderOf(const std::string& path);
// Up to 64 KB of a small file, such as a program's log.
std::string ReadSmallFile(const std::string& path);
