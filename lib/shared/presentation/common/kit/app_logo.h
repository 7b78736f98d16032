#pragma once

#include <QSvgRenderer>
#include <QWidget>
#include <optional>

// The app logo: an SVG drawn `size` square with the rounded corners of the app
// icon (or a radius of the caller's). Without a readable file its place stays empty.
class AppLogo : public QWidget {
    Q_OBJECT

public:
    AppLogo(const QString &path, int size, QWidget *parent = nullptr);

    // The logo the module ships: "data/assets/logo.svg" beside the executable.
    static QString bundledPath();
    // Points `bundledPath` elsewhere (tests: the source tree); empty: beside the executable again.
    static void setBundledPath(QString path);

    bool hasLogo() const { return renderer_.isValid(); }
    int cornerRadius() const;
    // None: the icon's own corner for the size.
    void setCornerRadius(std::optional<int> radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer renderer_;
    std::optional<int> radius_;
};
