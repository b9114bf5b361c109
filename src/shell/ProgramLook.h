#pragma once
// What every window of the program shares in its look: the program's own icon, one password
// mask character, and the Chinese forms of the Han characters.

#include <QIcon>

class QApplication;

// Before the application object exists: the texts are Simplified Chinese whatever the user's
// language, so the font system is told to prefer the fonts' Simplified Chinese forms.
void PrepareProgramFonts();

// Sets the program's icon as the icon of every window (message boxes included) and makes every
// password field show each typed character as "*".
void ApplyProgramLook(QApplication& application);

// The program's icon, drawn from its SVG at the usual icon sizes.
QIcon ProgramIcon();

// The one character a password field shows for each typed character.
inline constexpr QChar PasswordMaskCharacter = QLatin1Char('*');
