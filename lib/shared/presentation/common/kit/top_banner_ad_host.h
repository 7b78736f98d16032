#pragma once

class QWidget;

// Where a banner above the content would go. No banner is shown in this build,
// so the content comes back as it is.
class TopBannerAdHost {
public:
    TopBannerAdHost() = delete;
    static QWidget *wrap(QWidget *child) { return child; }
};
