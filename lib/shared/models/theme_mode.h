#pragma once

// Light, dark, or whatever the system uses.
enum class ThemeMode {
    system,
    light,
    dark,
};
