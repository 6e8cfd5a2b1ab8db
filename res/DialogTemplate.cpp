/*
 * Holds the layouts of the program's dialogs as constant tables. Each dialog has an array of
 * controls, and kTemplates joins that array to the dialog's id, caption, size and font. Callers
 * look a dialog up by id or walk through them all, and receive pointers or spans into these
 * tables, which last as long as the program.
 */
#include "res/DialogTemplate.h"

#include "res/ResourceIds.h"

namespace kelvara {
namespace {

constexpr int kFontPoints = 8;
constexpr const char* kFontFace = "MS Shell Dlg";

using K = ControlKind;
constexpr std::uint32_t kList = kBorder | kVerticalScroll;
constexpr std::uint32_t kLine = kBorder | kAutoScroll;

constexpr ControlTemplate kAbout[] = {
    {K::Icon, kApplicationIcon, "", 11, 17, 20, 20, 0, "Kelvara"},
    {K::Static, kNoControlId, "Kelvara Version 1.0", 40, 10, 119, 8, 0, nullptr},
    {K::DefaultPushButton, kIdOk, "OK", 178, 7, 50, 16, 0, nullptr},
};

// Row order is tab order, not screen order: OK and Cancel come first although they stand below the
// edit box.
constexpr ControlTemplate kConnect[] = {
    {K::DefaultPushButton, kIdOk, "OK", 7, 49, 50, 14, 0, nullptr},
    {K::PushButton, kIdCancel, "Cancel", 65, 49, 50, 14, 0, nullptr},
    {K::Static, kNoControlId, "Password:", 7, 7, 108, 8, 0, nullptr},
    {K::Edit, kControlPassword, "", 7, 25, 108, 14, kLine | kPassword, "Password"},
};

// Both edit boxes are read-only, and each has a "..." button that touches its right edge (7 + 114
// = 121). That caption says nothing about the button's purpose, so the accessible names do.
constexpr ControlTemplate kSend[] = {
    {K::DefaultPushButton, kIdOk, "OK", 7, 84, 50, 14, 0, nullptr},
    {K::PushButton, kIdCancel, "Cancel", 89, 84, 50, 14, 0, nullptr},
    {K::Edit, kControlChosenTask, "", 7, 18, 114, 14, kLine | kReadOnly, "Task"},
    {K::PushButton, kControlChooseTask, "...", 121, 18, 18, 14, 0, "Choose task"},
    {K::Edit, kControlChosenCompiler, "", 7, 55, 114, 14, kLine | kReadOnly, "Compiler"},
    {K::PushButton, kControlChooseCompiler, "...", 121, 55, 18, 14, 0, "Choose compiler"},
    {K::Static, kNoControlId, "Task:", 7, 7, 18, 8, 0, nullptr},
    {K::Static, kNoControlId, "Compiler:", 7, 42, 31, 8, 0, nullptr},
};

// The empty group box frames the two buttons: it spans 150 to 184 down, they span 162 to 176.
constexpr ControlTemplate kTasks[] = {
    {K::DefaultPushButton, kIdOk, "OK", 31, 162, 50, 14, 0, nullptr},
    {K::PushButton, kIdCancel, "Cancel", 91, 162, 50, 14, 0, nullptr},
    {K::ListBox, kControlTaskList, "", 7, 7, 156, 137, kList, "Tasks"},
    {K::GroupBox, kNoControlId, "", 7, 150, 156, 34, 0, "Buttons"},
};

// Same layout as kTasks, but the group box, like the dialog, is two units taller.
constexpr ControlTemplate kCompilers[] = {
    {K::DefaultPushButton, kIdOk, "OK", 31, 162, 50, 14, 0, nullptr},
    {K::PushButton, kIdCancel, "Cancel", 91, 162, 50, 14, 0, nullptr},
    {K::ListBox, kControlCompilerList, "", 7, 7, 156, 137, kList, "Compilers"},
    {K::GroupBox, kNoControlId, "", 7, 150, 156, 36, 0, "Buttons"},
};

// The hidden OK and Cancel lie within the list's area (7 to 215 across, 7 to 253 down), so showing
// them would put them over the list.
constexpr ControlTemplate kLog[] = {
    {K::DefaultPushButton, kIdOk, "OK", 84, 24, 50, 14, kHidden, nullptr},
    {K::PushButton, kIdCancel, "Cancel", 84, 41, 50, 14, kHidden, nullptr},
    {K::ListBox, kControlLogList, "", 7, 7, 208, 246, kList | kSorted, "Log"},
};

// A new dialog needs a row here to be found. `controls` is a span over the array named last, so
// its length follows the array.
constexpr DialogTemplate kTemplates[] = {
    {kDialogAbout, "About Kelvara", 235, 55, kFontPoints, kFontFace, true, kAbout},
    {kDialogConnect, "Connect", 122, 70, kFontPoints, kFontFace, true, kConnect},
    {kDialogSend, "Send", 146, 105, kFontPoints, kFontFace, true, kSend},
    {kDialogTasks, "Tasks", 170, 191, kFontPoints, kFontFace, true, kTasks},
    {kDialogCompilers, "Compilers", 170, 193, kFontPoints, kFontFace, true, kCompilers},
    {kDialogLog, "Log", 222, 260, kFontPoints, kFontFace, false, kLog},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialog : kTemplates) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

std::span<const DialogTemplate> AllDialogTemplates() {
    return kTemplates;
}

}  // namespace kelvara
