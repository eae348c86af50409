/*
 * Turns the engine's failure codes into one shared message, whichever check failed.
 */
#include "overlay.h"
#include "texts.h"

const char* SuperimposeText(int result) {
    switch (result) {
    case SUPERIMPOSE_BAD_BASE:
    case SUPERIMPOSE_BAD_OVERLAY:
    case SUPERIMPOSE_NO_OVERLAP:
    case SUPERIMPOSE_NOT_24_BIT:
    case SUPERIMPOSE_BAD_ARGUMENTS: return TEXT_CANNOT_SUPERIMPOSE;
    }
    // With no default case, SUPERIMPOSE_DONE and unlisted codes fall through to here.
    return nullptr;
}
