// Dialog resource 1 of a built plug-in file, read back from the file and
// compared with a table written from the dialog's description: the
// template's style, size, caption and font, and every control's class,
// identifier, position, size, style and text, in template order.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

struct TemplateControl {
    int32_t id = 0;             // 0xFFFF reads as -1
    std::string className;      // "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR",
                                // "COMBOBOX" for the predefined classes, else as stored
    std::string text;           // UTF-8; "#n" for an ordinal
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint16_t extraBytes = 0;    // creation data after the item
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;           // "" when the template names none
    std::string windowClass;    // "" for the standard dialog class
    std::string caption;        // UTF-8
    uint16_t pointSize = 0;     // with DS_SETFONT
    std::string font;           // UTF-8
    std::vector<TemplateControl> controls;
};

// What the file holds of RT_DIALOG: the names and languages of every
// dialog resource, and dialog 1 in language 0x0409 parsed as a classic
// template. False with the reason when that dialog is missing, is an
// extended template, or runs past its resource.
struct DialogResources {
    std::vector<std::string> entries;  // "name/language" of every dialog resource
    DialogTemplate dialog;
};
bool ReadDialogResources(const std::string& file, DialogResources* out, std::string* problem);

// Every difference between the two, one per line; "" when they agree.
std::string CompareDialogTemplate(const DialogTemplate& actual, const DialogTemplate& expected);

// The conventions every plug-in dialog shares: the frame style, no
// extended style, menu or class, the caption, "ＭＳ Ｐゴシック" 9 pt.
DialogTemplate PluginDialog(int16_t cx, int16_t cy, const char* captionUtf8);
TemplateControl Control(int32_t id, const char* className, const char* textUtf8, int16_t x, int16_t y,
                        int16_t cx, int16_t cy, uint32_t style);

// The whole check of a plug-in file's dialog: it holds exactly one dialog
// resource, 1 in language 0x0409, and that dialog agrees with `expected`.
// "" when it does, else every problem, one per line.
std::string CompareStoredDialog(const std::string& file, const DialogTemplate& expected);
