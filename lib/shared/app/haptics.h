#pragma once

namespace ui {

// The platform's haptic feedback. Desktop hosts have no haptic engine, so the
// process-wide instance does nothing unless one is set (tests set a recorder).
class Haptics {
public:
    enum class Feedback { selectionClick, lightImpact, mediumImpact };

    virtual ~Haptics() = default;
    virtual void play(Feedback feedback);

    static Haptics &instance();
    // None restores the silent one. The caller keeps `haptics` alive while set.
    static void setInstance(Haptics *haptics);

    // A colour, a step or an item was chosen.
    static void selectionClick() { instance().play(Feedback::selectionClick); }
};

} // namespace ui
