/*
 * Makes Qt's own file dialog show its labels and its file list in Russian, whatever the process
 * locale. A proxy model sits between the dialog's file system model and its view. It replaces the
 * header titles and the display text of the size, type and date columns. The name column and every
 * other role pass through unchanged. makeFileDialogRussian first turns off the native dialog,
 * because the proxy and the label texts set here take effect only on Qt's own widgets.
 */
#include "ui/common/RussianFileDialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace quorvex::gui {

namespace {

// A fixed locale is used instead of the system one, so sizes and dates are formatted the same way
// under any locale, the C locale included.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);

// The file list's columns in Qt's file model: name, size, type, date.
class RussianFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only horizontal display-role titles of sections 0 to 3 are replaced; other sections, the
    // vertical header and other roles come from the source model.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
                case 0:
                    return QStringLiteral("Имя");
                case 1:
                    return QStringLiteral("Размер");
                case 2:
                    return QStringLiteral("Тип");
                case 3:
                    return QStringLiteral("Дата изменения");
                default:
                    break;
            }
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    // Column 0, other roles, invalid indexes and a source that is not a QFileSystemModel go
    // through untouched; the other columns are rebuilt from the source's QFileInfo.
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid() || index.column() == 0)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
            case 1:
                // Folders get an empty size cell; files get their size with Russian units.
                return info.isDir() ? QString() : kRussian.formattedDataSize(info.size());
            case 2:
                if (info.isDir()) return QStringLiteral("Папка");
                // A file named "report.pdf" reads "Файл PDF"; a name without a suffix reads just
                // "Файл".
                return info.suffix().isEmpty() ? QStringLiteral("Файл")
                                               : QStringLiteral("Файл %1").arg(info.suffix().toUpper());
            case 3:
                return kRussian.toString(info.lastModified(), QStringLiteral("dd.MM.yyyy HH:mm"));
            default:
                return QIdentityProxyModel::data(index, role);
        }
    }
};

}  // namespace

void makeFileDialogRussian(QFileDialog& dialog) {
    // Set before the proxy and labels, since a native dialog would ignore both.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog is the proxy's parent, so the proxy is deleted with it.
    dialog.setProxyModel(new RussianFileList(&dialog));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
}

}  // namespace quorvex::gui
