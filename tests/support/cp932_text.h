// Our own spelling of a plug-in's text (UTF-8) in code page 932, the bytes
// a plug-in hands to MessageBoxA, in both builds: iconv natively, Windows'
// conversion under Wine.
#pragma once

#include <string>

std::string Cp932Of(const char* utf8);
