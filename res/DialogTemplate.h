#pragma once

#include <cstdint>
#include <span>

// Dialog templates as data, free of any toolkit: what each dialog holds and where, in
// dialog units (a quarter of the dialog font's average character width across, an eighth
// of its height down). platform/Dialog builds windows from them.

namespace kelvara {

enum class ControlKind {
    PushButton,
    DefaultPushButton,  // pressed by Enter
    Static,             // left-aligned text, words wrapped
    Edit,               // one line
    ListBox,
    GroupBox,
    Icon,  // the picture named by the control's id
};

// Settings of a control, combined with |.
enum ControlSetting : std::uint32_t {
    kBorder = 1u << 0,
    kReadOnly = 1u << 1,
    kPassword = 1u << 2,    // typed characters are masked
    kAutoScroll = 1u << 3,  // horizontal scrolling as the text grows
    kVerticalScroll = 1u << 4,
    kSorted = 1u << 5,  // a list keeps its lines in alphabetical order
    kHidden = 1u << 6,
};

struct ControlTemplate {
    ControlKind kind;
    int id;            // kNoControlId for statics and group boxes
    const char* text;  // narrow (Windows-1251); for an icon, nothing
    int x, y, width, height;
    std::uint32_t settings;
    // What accessibility tools call the control; null means its text. Lists and edit
    // boxes are named after what they hold.
    const char* accessibleName;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;  // of the client area
    int fontPoints;
    const char* fontFace;
    bool visibleWhenCreated;
    std::span<const ControlTemplate> controls;  // in tab order
};

// The template with this id, or null.
const DialogTemplate* FindDialogTemplate(int id);
// Every template of the program.
std::span<const DialogTemplate> AllDialogTemplates();

}  // namespace kelvara
