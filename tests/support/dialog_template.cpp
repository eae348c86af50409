/*
 * Turns dialog resource 1 of a file into plain values and lists how they differ from an expected
 * dialog. CompareStoredDialog runs the whole path: ReadDialogResources opens the file,
 * ParseClassicTemplate walks the bytes through a Reader, and CompareDialogTemplate sets the result
 * against a template such as PluginDialog and Control make. The format has no offsets, so a field
 * is found only by reading everything before it in order. Running off the end is remembered in the
 * Reader and judged once, after the walk.
 */
#include "dialog_template.h"

#include <string.h>

namespace {

// The first call measures and the second writes, both with an explicit length, so no terminator is
// counted. An empty text returns early because WideCharToMultiByte treats a length of 0 as an
// error.
std::string Utf8(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
    return out;
}

// A reader over the resource's bytes that never passes its end.
struct Reader {
    const uint8_t* base;
    size_t size;
    // May move past `size` through AlignToDword or the skip over creation data; Word then refuses
    // to read.
    size_t at = 0;
    // Goes false at the first failed read and stays so, which lets the parser read on and check at
    // the end.
    bool ok = true;

    uint16_t Word() {
        if (at + 2 > size) { ok = false; return 0; }
        uint16_t v;
        memcpy(&v, base + at, 2);
        at += 2;
        return v;
    }
    uint32_t Dword() {
        // The low word is read in its own statement: the operands of | have no fixed order, so two
        // calls in one expression could swap the halves.
        uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    // Counts from the start of the resource: 5 becomes 8, and 8 stays 8.
    void AlignToDword() { at = (at + 3) & ~static_cast<size_t>(3); }
    // A NUL-terminated UTF-16 string.
    std::string String() {
        std::wstring text;
        for (uint16_t c; ok && (c = Word()) != 0;) text.push_back(static_cast<wchar_t>(c));
        return Utf8(text.c_str(), text.size());
    }
    // A string or an ordinal (0xFFFF then the number); 0x0000 alone is none.
    std::string StringOrOrdinal(uint16_t* ordinal) {
        *ordinal = 0;
        // Looks at the two bytes without consuming them, since anything but 0xFFFF already belongs
        // to the string. With fewer than two bytes left, String makes the failing read.
        if (at + 2 <= size && base[at] == 0xFF && base[at + 1] == 0xFF) {
            Word();
            *ordinal = Word();
            return "#" + std::to_string(*ordinal);
        }
        return String();
    }
};

// Ordinals 0x80 to 0x85 pick from the table, so 0x81 gives "EDIT"; otherwise the stored name
// stands, "#n" for another ordinal.
std::string ControlClassName(uint16_t ordinal, const std::string& stored) {
    static const char* const predefined[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    if (ordinal >= 0x80 && ordinal <= 0x85) return predefined[ordinal - 0x80];
    return stored;
}

bool ParseClassicTemplate(const uint8_t* bytes, size_t size, DialogTemplate* out, std::string* problem) {
    Reader r{bytes, size};
    // An extended template opens with the words 1 and 0xFFFF where a classic one has its style.
    // Its fields are laid out differently, so it is refused before any is read.
    if (size >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF) {
        *problem = "dialog 1 is an extended template (DIALOGEX)";
        return false;
    }
    uint16_t ordinal = 0;
    out->style = r.Dword();
    out->exStyle = r.Dword();
    uint16_t count = r.Word();
    out->x = r.Short(), out->y = r.Short(), out->cx = r.Short(), out->cy = r.Short();
    out->menu = r.StringOrOrdinal(&ordinal);
    out->windowClass = r.StringOrOrdinal(&ordinal);
    out->caption = r.String();
    // The size and font name are stored only with this style bit; reading them without it would
    // swallow the start of the first control.
    if (out->style & DS_SETFONT) {
        out->pointSize = r.Word();
        out->font = r.String();
    }
    // Testing r.ok ends the loop early when a cut-off resource claims many controls.
    for (uint16_t i = 0; i < count && r.ok; ++i) {
        TemplateControl c;
        r.AlignToDword();
        c.style = r.Dword();
        c.exStyle = r.Dword();
        c.x = r.Short(), c.y = r.Short(), c.cx = r.Short(), c.cy = r.Short();
        c.id = r.Short();
        std::string stored = r.StringOrOrdinal(&ordinal);
        c.className = ControlClassName(ordinal, stored);
        c.text = r.StringOrOrdinal(&ordinal);
        c.extraBytes = r.Word();
        // The skip reads nothing, so after the last control it can pass the end with r.ok still
        // true; the test of r.at below catches that.
        r.at += c.extraBytes;
        out->controls.push_back(c);
    }
    if (!r.ok || r.at > size) {
        *problem = "dialog 1 runs past the end of its resource";
        return false;
    }
    return true;
}

// An integer resource name is a number in the pointer's place and must not be read as a string: 1
// becomes "#1".
std::string NameOf(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

// `param` is the entries vector, handed on through AddName. TRUE keeps the enumeration going, so a
// name in two languages gives two entries.
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR name, WORD language, LONG_PTR param) {
    char hex[8];
    wsprintfA(hex, "%04X", language);
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(NameOf(name) + "/" + hex);
    return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
    EnumResourceLanguagesA(module, type, name, AddLanguage, param);
    return TRUE;
}

void Differ(std::string* out, const std::string& what, const std::string& actual, const std::string& expected) {
    if (actual != expected) *out += what + ": " + actual + ", expected " + expected + "\n";
}

std::string Hex(uint32_t value) {
    char text[16];
    wsprintfA(text, "0x%08X", value);
    return text;
}

std::string Box(int x, int y, int cx, int cy) {
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(cx) + "x" + std::to_string(cy);
}

}  // namespace

bool ReadDialogResources(const std::string& file, DialogResources* out, std::string* problem) {
    *out = DialogResources();
    // Mapped as data, so none of the file's code runs.
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        *problem = file + ": cannot be read";
        return false;
    }
    EnumResourceNamesA(module, RT_DIALOG, AddName, reinterpret_cast<LONG_PTR>(&out->entries));
    bool ok = false;
    HRSRC found = FindResourceExA(module, RT_DIALOG, MAKEINTRESOURCEA(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr) {
        *problem = "no dialog 1 in language 0x0409";
    } else {
        // The bytes belong to the loaded module; the parser copies what it keeps, so the module
        // can be freed afterwards.
        const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
        ok = bytes && ParseClassicTemplate(bytes, SizeofResource(module, found), &out->dialog, problem);
    }
    FreeLibrary(module);
    return ok;
}

std::string CompareDialogTemplate(const DialogTemplate& actual, const DialogTemplate& expected) {
    std::string d;
    Differ(&d, "dialog style", Hex(actual.style), Hex(expected.style));
    Differ(&d, "dialog extended style", Hex(actual.exStyle), Hex(expected.exStyle));
    Differ(&d, "dialog size", Box(actual.x, actual.y, actual.cx, actual.cy),
           Box(expected.x, expected.y, expected.cx, expected.cy));
    Differ(&d, "menu", actual.menu, expected.menu);
    Differ(&d, "window class", actual.windowClass, expected.windowClass);
    Differ(&d, "caption", actual.caption, expected.caption);
    Differ(&d, "font", std::to_string(actual.pointSize) + " " + actual.font,
           std::to_string(expected.pointSize) + " " + expected.font);
    Differ(&d, "control count", std::to_string(actual.controls.size()), std::to_string(expected.controls.size()));
    // Stops at the shorter list; a missing or extra control already shows in the count above.
    for (size_t i = 0; i < actual.controls.size() && i < expected.controls.size(); ++i) {
        const TemplateControl& a = actual.controls[i];
        const TemplateControl& e = expected.controls[i];
        std::string at = "control " + std::to_string(i + 1) + " (id " + std::to_string(e.id) + ") ";
        Differ(&d, at + "id", std::to_string(a.id), std::to_string(e.id));
        Differ(&d, at + "class", a.className, e.className);
        Differ(&d, at + "text", a.text, e.text);
        Differ(&d, at + "place", Box(a.x, a.y, a.cx, a.cy), Box(e.x, e.y, e.cx, e.cy));
        Differ(&d, at + "style", Hex(a.style), Hex(e.style));
        Differ(&d, at + "extended style", Hex(a.exStyle), Hex(e.exStyle));
        Differ(&d, at + "creation data", std::to_string(a.extraBytes), std::to_string(e.extraBytes));
    }
    return d;
}

DialogTemplate PluginDialog(int16_t cx, int16_t cy, const char* captionUtf8) {
    // Position, extended style, menu and class keep their defaults of 0 and "", so the comparison
    // expects exactly these.
    DialogTemplate t;
    t.style = 0x90C800C4;  // WS_POPUP WS_VISIBLE WS_CAPTION WS_SYSMENU DS_MODALFRAME DS_SETFONT DS_3DLOOK
    t.cx = cx;
    t.cy = cy;
    t.caption = captionUtf8;
    t.pointSize = 9;
    t.font = "ＭＳ Ｐゴシック";
    return t;
}

TemplateControl Control(int32_t id, const char* className, const char* textUtf8, int16_t x, int16_t y,
                        int16_t cx, int16_t cy, uint32_t style) {
    TemplateControl c;
    c.id = id;
    c.className = className;
    c.text = textUtf8;
    c.x = x, c.y = y, c.cx = cx, c.cy = cy;
    c.style = style;
    return c;
}

std::string CompareStoredDialog(const std::string& file, const DialogTemplate& expected) {
    DialogResources found;
    std::string problem;
    if (!ReadDialogResources(file, &found, &problem)) return problem + "\n";
    std::string d;
    // A further dialog or language is reported here, and the comparison of dialog 1 still follows.
    if (found.entries != std::vector<std::string>{"#1/0409"}) {
        d += "dialog resources:";
        for (const std::string& e : found.entries) d += " " + e;
        d += ", expected #1/0409 alone\n";
    }
    return d + CompareDialogTemplate(found.dialog, expected);
}
