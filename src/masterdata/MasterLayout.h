#pragma once
// What the editing windows of classes, subjects and students share: the level check at opening,
// the rule that fits their list below the record toolbar, the one picture of the name lists, and
// opening one of them on its own from another window.

#include <QIcon>

#include <functional>

class QWidget;

// False, after telling the user "权限不足,无法完成此动作!", for a user of level 3.
bool EditingWindowAllowed();

// Top of `list` = bottom of `bar`; its width = the window's width - 500 twips; its height = the
// window's height - the bar's top - 1000 twips. Each setting is applied on its own: one that
// would give a negative size is skipped and the others still apply. The left edge stays.
void ApplyListResizeRule(QWidget* list, const QWidget* bar, const QWidget* window);

// The 16x16 picture shown beside every name of the class and subject lists.
QIcon NameListPicture();

// An opener that shows the one free-standing window `create` makes: made at the first call and
// again once closed (it deletes itself on closing), raised and activated otherwise. It returns
// that window; nothing opens, and it returns nullptr, when `create` refuses.
std::function<QWidget*()> StandaloneWindowOpener(QWidget* (*create)());
