#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Ostrelin");
    QApplication::setApplicationName("quorvex");
    QMessageBox::information(nullptr, "Quorvex", "Quorvex");
    return 0;
}
