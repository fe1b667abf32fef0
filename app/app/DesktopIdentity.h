#pragma once

class QApplication;
class QIcon;

namespace quorvex::gui {

// The program's desktop identity: the organisation and application names the
// settings live under, the desktop entry's id and the window icon, so a
// desktop shows the program's own icon and name.
inline constexpr const char* kDesktopFileName = "ru.ostrelin.quorvex";

// The window icon: the theme's icon of the desktop id, else the drawn mark.
QIcon programIcon();

// Loads Qt's own Russian texts (standard buttons, file and print dialogs,
// context menus) whatever the user's locale: every text of the program is
// Russian. True when the translation was found.
bool installRussianQtTranslations(QApplication& app);

// Names, desktop id, window icon and the Russian Qt texts.
void setUpDesktopApplication(QApplication& app);

}  // namespace quorvex::gui
