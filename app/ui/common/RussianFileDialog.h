#pragma once

class QFileDialog;

namespace quorvex::gui {

// The program speaks Russian whatever locale it was started under: the file
// dialog's column titles, file types, sizes and dates are given in Russian
// (Qt's own file list takes dates and sizes from the system locale, so under
// the C locale they came out in English). Also keeps Qt's own dialog, which
// is the one these texts reach.
void makeFileDialogRussian(QFileDialog& dialog);

}  // namespace quorvex::gui
