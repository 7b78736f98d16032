#pragma once

#include <QSvgRenderer>
#include <QWidget>

// The app logo: an SVG drawn `size` square with the rounded corners of the app
// icon. Without a readable file its place stays empty.
class AppLogo : public QWidget {
    Q_OBJECT

public:
    AppLogo(const QString &path, int size, QWidget *parent = nullptr);

    bool hasLogo() const { return renderer_.isValid(); }
    int cornerRadius() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer renderer_;
};
