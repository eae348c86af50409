/*
 * Maps the extraction's failure codes to their message texts; a result without a case here gives a
 * null pointer.
 */
#include "extract_rect.h"
#include "texts.h"

const char* ExtractRectText(int result) {
    switch (result) {
    case EXTRACT_BAD_SOURCE: return TEXT_EXTRACT_BAD_SOURCE;
    case EXTRACT_BAD_DEST: return TEXT_EXTRACT_BAD_DEST;
    case EXTRACT_BAD_RECT: return TEXT_EXTRACT_BAD_RECT;
    case EXTRACT_NO_MEMORY: return TEXT_EXTRACT_NO_MEMORY;
    }
    return nullptr;
}
