#pragma once

// The platform the module runs on, as far as settings and shells tell them apart.
enum class TargetPlatform {
    windows,
    macOS,
    other,
};
