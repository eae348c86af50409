// What the pxhost tests need around the program: running pxhost.exe as a
// user would (a child process with its own standard input, output and
// error), and making and reading movie files by means of their own.
// Inputs are written with Windows' AVIFile functions directly or as plain
// BMP bytes; outputs are read back by a small RIFF walker written here,
// not by pxhost's code. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

struct ProgramRun {
    DWORD exitCode = 0;
    std::string out;     // standard output, bytes
    std::string err;     // standard error, bytes
};

// Runs pxhost.exe from the tests' folder with these arguments; standard
// input comes from `stdinFile` (or is empty).
ProgramRun RunPxhost(const std::vector<std::string>& args, const std::string& stdinFile = "");
// The same with arguments in UTF-8, for names that the ANSI code page
// cannot hold.
ProgramRun RunPxhostUtf8(const std::vector<std::string>& args);

// Lines of a program's output, and whether it says something.
int CountLines(const std::string& text);
bool Contains(const std::string& text, const std::string& part);

// A fresh empty folder for one test, under the temporary folder.
std::string FreshFolder(const std::string& name);
std::string PluginPath(const char* fileName);  // as given to the test program (test_plugins.h)

bool FileExists(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// A movie as the tests see it: one format (header and colour table) and
// each frame's pixel rows.
struct TestMovie {
    std::vector<uint8_t> format;
    std::vector<std::vector<uint8_t>> rows;
    uint32_t rate = 25, scale = 1;
};

// Frames made by MakeDib (host/test_frames.h), the same spec with seeds
// seed, seed + 1, ...
TestMovie MakeTestMovie(int32_t width, int32_t height, uint16_t bits, uint32_t compression, int frames,
                        uint32_t seed = 7);
std::vector<uint8_t> WholeFrame(const TestMovie& movie, size_t frame);  // header + table + rows
// The same movie with its rows stored from the top (a negative height), as
// ffmpeg writes uncompressed RGB into AVI files.
TestMovie RowsFromTheTop(const TestMovie& movie);

// Writes with AVIFile (Windows' own); `compression` overrides the format's
// biCompression as written, for a file that claims compressed frames.
void WriteAviWithAviFile(const std::string& path, const TestMovie& movie, uint32_t compression = UINT32_MAX);
// Reads an AVI by walking its RIFF chunks: strf of the first stream, the
// "00db"/"00dc" chunks of movi in file order. False if it is not such a file.
bool ReadAviByChunks(const std::string& path, TestMovie* movie);

// A folder of frame_NNNNNN.bmp, numbered from `firstNumber`.
void WriteBmpFolder(const std::string& folder, const TestMovie& movie, int firstNumber = 0,
                    const char* stem = "frame_");
// Reads every .bmp of a folder in name order. False if one is not a
// bottom-up BMP with a 40-byte header.
bool ReadBmpFolder(const std::string& folder, TestMovie* movie);

// Raw bgr24 rows from the top, no padding, for 24-bit movies.
std::vector<uint8_t> RawFromMovie(const TestMovie& movie);
bool MovieFromRaw(const std::vector<uint8_t>& raw, int32_t width, int32_t height, TestMovie* movie);
