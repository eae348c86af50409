// The plug-ins' texts of the libraries' result codes, natively and in the
// Windows build, against our own spelling of each text.
#include <gtest/gtest.h>

#include <string>

#include "extract_rect.h"
#include "result_texts.h"
#include "overlay.h"

#ifdef _WIN32
#include "run_checks.h"
#else
#include <iconv.h>
#endif

namespace {

std::string Cp932Of(const char* utf8) {
#ifdef _WIN32
    return Cp932(utf8);
#else
    // iconv_open takes the target encoding first and the source second.
    iconv_t convert = iconv_open("CP932", "UTF-8");
    std::string in(utf8), out(4 * in.size(), '\0');
    char* inAt = &in[0];
    char* outAt = &out[0];
    size_t inLeft = in.size(), outLeft = out.size();
    iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(convert);
    // iconv lowers outLeft by what it wrote, so this cuts the unused tail. "座標不正" is 12 bytes of
    // UTF-8, which gives 48 bytes of room; 8 are written, 40 are left, and 48 - 40 keeps 8.
    out.resize(out.size() - outLeft);
    return out;
#endif
}

TEST(ExtractRectText, GivesTheTextOfEachCode) {
    EXPECT_EQ(ExtractRectText(EXTRACT_OK), nullptr);
    // A code outside the known ones gives null just as success does, so null alone does not prove
    // that the call succeeded.
    EXPECT_EQ(ExtractRectText(5), nullptr);
    EXPECT_EQ(ExtractRectText(-1), nullptr);
    EXPECT_EQ(ExtractRectText(EXTRACT_BAD_SOURCE), Cp932Of("元ﾃﾞｰﾀ不正"));
    EXPECT_EQ(ExtractRectText(EXTRACT_BAD_DEST), Cp932Of("格納先ﾎﾟｲﾝﾀ不正"));
    EXPECT_EQ(ExtractRectText(EXTRACT_BAD_RECT), Cp932Of("座標不正"));
    EXPECT_EQ(ExtractRectText(EXTRACT_NO_MEMORY), Cp932Of("ﾒﾓﾘ不足"));
}

TEST(SuperimposeText, GivesOneTextForEveryFailure) {
    EXPECT_EQ(SuperimposeText(SUPERIMPOSE_DONE), nullptr);
    EXPECT_EQ(SuperimposeText(6), nullptr);
    EXPECT_EQ(SuperimposeText(-1), nullptr);
    for (int result : {SUPERIMPOSE_BAD_BASE, SUPERIMPOSE_BAD_OVERLAY, SUPERIMPOSE_NO_OVERLAP, SUPERIMPOSE_NOT_24_BIT,
                       SUPERIMPOSE_BAD_ARGUMENTS}) {
        // The null check must stop the loop, since comparing a null pointer with a std::string is
        // undefined.
        ASSERT_NE(SuperimposeText(result), nullptr) << result;
        EXPECT_EQ(SuperimposeText(result), Cp932Of("重ね合わせできません")) << result;
    }
}

}  // namespace
