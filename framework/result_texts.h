// The texts the plug-ins show for the libraries' result codes. The
// libraries answer with codes only; the words are the plug-ins', kept with
// their other texts (texts.h). Pure: built natively too.
#pragma once

// The text of a nonzero ExtractRect result (code page 932), or null for
// EXTRACT_OK and for codes the library never returns.
const char* ExtractRectText(int result);

// The text of a nonzero Superimpose result: "the pictures cannot be
// superimposed" for every code the engine returns; null for
// SUPERIMPOSE_DONE and for codes it never returns.
const char* SuperimposeText(int result);
