#pragma once

#include <QWidget>
#include <any>

// Closes the dialog route that holds `content` with `result`, when it is the
// top route of its navigator.
void closeDialogOf(QWidget *content, std::any result = {});
