#pragma once

#include <span>

// The main window's resources as data, free of any toolkit: its menu, accelerators,
// toolbar and string table. Texts are narrow (Windows-1251); an '&' marks the mnemonic,
// a tab separates a menu text from the keys shown beside it.

namespace kelvara {

struct MenuItemTemplate {
    const char* text;  // null: a separator
    int command;
    bool grayed;
};

struct PopupTemplate {
    const char* text;
    std::span<const MenuItemTemplate> items;
};

struct AcceleratorTemplate {
    const char* keys;  // in the portable form "Ctrl+N", "Shift+Delete", "F6"
    int command;
};

// A separator's place on the toolbar.
constexpr int kToolbarSeparator = 0;

// Menu 128: its pop-ups in order.
std::span<const PopupTemplate> MainMenu();
// Accelerator table 128.
std::span<const AcceleratorTemplate> MainAccelerators();
// Toolbar 128: the command of each button in order, kToolbarSeparator between groups.
std::span<const int> MainToolbar();
// Buttons of the main toolbar are this wide and high.
constexpr int kToolbarButtonWidth = 16;
constexpr int kToolbarButtonHeight = 15;

// The string with `id`, or null. A command's string is its status-bar prompt, then a
// line feed and its tool tip when it has one.
const char* LoadString(int id);

}  // namespace kelvara
