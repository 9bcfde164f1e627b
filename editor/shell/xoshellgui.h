// The widget side of the shell services.
#pragma once

class QLabel;
class QWidget;

// True when both exist and widget is ancestor or lies below it.
bool isChildOf(QWidget* widget, QWidget* ancestor);
// Hands the status line over to message: the newest text goes to down, the one before to up.
// Null labels take it back.
void XoSetStatusLabels(QLabel* up, QLabel* down);
