/*
 * Converts UTF-8 to code page 932, through Cp932 on Windows and iconv elsewhere.
 */
#include "cp932_text.h"

#ifdef _WIN32
#include "run_checks.h"
#else
#include <iconv.h>
#endif

std::string Cp932Of(const char* utf8) {
#ifdef _WIN32
    return Cp932(utf8);
#else
    iconv_t convert = iconv_open("CP932", "UTF-8");
    std::string in(utf8), out(4 * in.size(), '\0');
    char* inAt = &in[0];
    char* outAt = &out[0];
    size_t inLeft = in.size(), outLeft = out.size();
    iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(convert);
    // Full size less the room left is the number of bytes written.
    out.resize(out.size() - outLeft);
    return out;
#endif
}
