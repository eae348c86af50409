// Every fixed text of the plug-ins. Written here in UTF-8; the build turns
// this file into code page 932 (iconv, as it does the resource scripts) and
// the code includes that copy as "texts.h", so the host and Windows' ANSI
// functions take the bytes as they are. The tests check what reaches
// MessageBoxA against their own spelling of each text.
//
// In code page 932 some characters (ソ, 表, 能, ...) end in the byte 0x5C,
// which the compiler would read as a backslash: such a character is
// written here as its two bytes in \x escapes, which the conversion keeps.
#pragma once

// The code page 932 copy is not UTF-8, and clang says so of every literal.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-source-encoding"
#endif

// Texts of the effect course.
inline constexpr char TEXT_CANNOT_RUN[] = "ﾌﾟﾗｸﾞｲﾝを実行できません";
inline constexpr char TEXT_NO_MOVIE_INFO[] = "映像の情報を取得できません";
inline constexpr char TEXT_NO_FRAME[] = "映像のｲﾒｰｼﾞを取得できません";
inline constexpr char TEXT_BAD_DEPTH[] = "色数が不正です";
inline constexpr char TEXT_NO_MEMORY[] = "ﾒﾓﾘを確保できません";
inline constexpr char TEXT_CANNOT_CREATE[] = "映像を作成できません";
inline constexpr char TEXT_CANNOT_ADD[] = "映像のｲﾒｰｼﾞを追加できません";
inline constexpr char TEXT_TOO_FEW_FRAMES[] = "映像のﾌﾚｰﾑ数が足りません";
inline constexpr char TEXT_CANNOT_SUPERIMPOSE[] = "重ね合わせできません";

// Texts of the parameter dialogs.
inline constexpr char TEXT_NO_MODULE[] = "ﾓｼﾞｭｰﾙのﾊﾝﾄﾞﾙを取得できません";
inline constexpr char TEXT_CANNOT_SET_NUMBER[] = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません";
inline constexpr char TEXT_NO_CONTROL_ID[] = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません";
inline constexpr char TEXT_CANNOT_CHECK_RADIO[] = "ﾗｼﾞｵﾎﾞﾀﾝをﾁｪｯｸできません";
inline constexpr char TEXT_NO_CONTROL[] = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません";
inline constexpr char TEXT_CANNOT_END_DIALOG[] = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを破棄できません";
inline constexpr char TEXT_NO_MOVIES[] = "映像がありません";
inline constexpr char TEXT_CANNOT_GET_MOVIE[] = "映像を取得できません";

// Texts of the rectangle extraction's result codes 1 to 4.
inline constexpr char TEXT_EXTRACT_BAD_SOURCE[] = "元ﾃﾞｰﾀ不正";
inline constexpr char TEXT_EXTRACT_BAD_DEST[] = "格納先ﾎﾟｲﾝﾀ不正";
inline constexpr char TEXT_EXTRACT_BAD_RECT[] = "座標不正";
inline constexpr char TEXT_EXTRACT_NO_MEMORY[] = "ﾒﾓﾘ不足";

// Display names, the captions of the dialogs and the names GetEMName gives.
inline constexpr char NAME_NEGATIVE[] = "陰画";
inline constexpr char NAME_DISSOLVE[] = "浮かび上がり";
inline constexpr char NAME_MOVE[] = "移動";
inline constexpr char NAME_CROP[] = "切り取り";
inline constexpr char NAME_SUPERIMPOSE[] = "重ね合わせ";
inline constexpr char NAME_SCROLL[] = "ｽｸﾛｰﾙ";

#ifdef __clang__
#pragma clang diagnostic pop
#endif
