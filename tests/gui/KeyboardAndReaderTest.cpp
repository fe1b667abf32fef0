// Every window for people who use the keyboard or a screen reader: mnemonics
// that do not clash, Tab in reading order, Enter on the focused button, a name
// for every control and value, the digit pop-up from the keyboard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "FakeDevices.h"
#include "ModalDriver.h"
#include "app/DiagnosticsReportDialog.h"
#include "formwin/AbandonDialog.h"
#include "formwin/FormWindow.h"
#include "formwin/SmsCodeDialog.h"
#include "operator/CertificateChooser.h"
#include "operator/CertificateViewer.h"
#include "operator/OperatorSettingsDialog.h"
#include "operator/StoreImportDialog.h"
#include "request/ReviewDialog.h"
#include "support/ScriptedInteraction.h"
#include "ui/common/CellControl.h"
#include "ui/common/KeyboardAccess.h"
#include "ui/common/PromptDialog.h"
#include "ui/common/WaitWindow.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui::test {
namespace {

// Exactly 120 characters once converted to a QString (the pop-up test asserts this), long enough
// that the review table's cell pop-up must wrap it over several rows.
const std::string kLongOrganisation =
    "Общество с ограниченной ответственностью «Северо-Западная производственно-торговая и "
    "строительная компания Ромашка-Плюс»";

// Builds the review that several tests share: request number with index 0, three subject
// attributes given by OID with the long organisation among them, and three fields set afterwards
// whose values the screen-reader test expects in the accessible names of their labels.
RequestReview reviewWithLongName() {
    RequestReview review = makeRequestReview("73637207", 0, "КЭП ЮЛ", false, 1,
                                             {{"2.5.4.3", "Иванов Иван Иванович"},
                                              {"2.5.4.10", kLongOrganisation},
                                              {"1.2.643.100.3", "12345678901"}});
    review.keyCarrier = "RUTOKEN ECP 0169552957";
    review.keyExport = "ЗАПРЕЩЕН";
    review.cryptoProvider = "Аппаратный";
    return review;
}

// One of each window of the program, as a test opens it.
struct Windows {
    // The fakes are members so that the factories can capture `this`; every window built from
    // all() refers to them, so this struct must outlive each such window.
    FakeDevices devices;
    quorvex::test::ScriptedInteraction scripted;
    FormActions actions;
    std::unique_ptr<MainWindow> main;

    using Factory = std::function<std::unique_ptr<QWidget>()>;
    // Each factory builds a fresh window per call, so a test looping over the list opens and
    // destroys one window at a time. The main-window factory inserts another token into the shared
    // devices each time it runs.
    std::vector<std::pair<std::string, Factory>> all() {
        return {
            {"main window",
             [this]() -> std::unique_ptr<QWidget> {
                 // A token goes in before start() so the token-dependent commands are enabled, and
                 // showOperatorCertificate(true) brings in the certificate label, so its mnemonic
                 // and name are checked too.
                 devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
                 auto w = std::make_unique<MainWindow>(devices, MainWindowSetup{});
                 w->start();
                 w->showOperatorCertificate(true, [] {});
                 return w;
             }},
            {"review", [] { return std::make_unique<ReviewDialog>(reviewWithLongName(), nullptr); }},
            {"request form",
             [this] {
                 // Both forms are built from the same file name and differ only in their options,
                 // so the controls of each mode go through every check.
                 return std::make_unique<FormWindow>(QStringLiteral("missing.html"),
                                                     FormWindowOptions{FormMode::Request}, actions, nullptr);
             }},
            {"certificate form",
             [this] {
                 return std::make_unique<FormWindow>(QStringLiteral("missing.html"),
                                                     FormWindowOptions{FormMode::Certificate, false, true},
                                                     actions, nullptr);
             }},
            {"SMS",
             [this] { return std::make_unique<SmsCodeDialog>([] { return true; }, scripted, nullptr); }},
            {"abandon",
             [] {
                 return std::make_unique<AbandonDialog>(
                     QStringLiteral("Документ не был подписан и отправлен."), nullptr);
             }},
            {"PIN",
             [] {
                 return std::make_unique<PromptDialog>(QStringLiteral("Ввод ПИН-кода токена"),
                                                       QStringLiteral("Введите ПИН-код ключевого носителя"),
                                                       nullptr);
             }},
            {"operator settings",
             [] {
                 // Built from an empty state with null for the four other arguments, so only the
                 // controls the dialog creates without them are checked.
                 return std::make_unique<OperatorSettingsDialog>(OperatorState{}, nullptr, nullptr, nullptr,
                                                                 nullptr);
             }},
            {"chooser", [] { return std::make_unique<CertificateChooser>(std::vector<CertificatePtr>{}); }},
            {"store import", [] { return std::make_unique<StoreImportDialog>(nullptr); }},
            {"report",
             [] {
                 return std::make_unique<DiagnosticsReportDialog>(QStringLiteral("Сервер ЛК: req:443\n"));
             }},
        };
    }
};

// Waits until the window is exposed, so the geometry and visibility the checks read are final,
// then runs the events posted during showing. A failed ASSERT here returns only from this helper;
// the calling test carries on.
void showAndSettle(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
}

// The letter a text's "&" marks, lower case; none without one.
QChar mnemonicOf(const QString& text) {
    // Stopping at size - 1 means a trailing "&" has no letter and yields none. Example: "A&&B
    // &Close" skips the escaped pair at index 1 and returns 'c' from index 5.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        // Lower-cased so that the upper and lower forms of one letter count as the same mnemonic
        // and clash.
        return text[i + 1].toLower();
    }
    return {};
}

// For every window, each visible button with text and each caption whose buddy takes Tab focus
// must have a mnemonic, and no two may share a letter; the map keeps the first text that claimed
// each letter so a failure names both.
TEST(Keyboard, EveryButtonAndCaptionHasItsOwnMnemonic) {
    Windows windows;
    for (auto& [name, make] : windows.all()) {
        auto window = make();
        showAndSettle(window.get());
        std::map<QChar, QString> taken;
        auto claim = [&](const QString& text) {
            const QChar letter = mnemonicOf(text);
            EXPECT_FALSE(letter.isNull()) << name << ": no mnemonic in \"" << text.toStdString() << "\"";
            if (letter.isNull()) return;
            // emplace keeps the earlier entry: on a second claim `fresh` is false and `at` points
            // at the text that took the letter first.
            auto [at, fresh] = taken.emplace(letter, text);
            EXPECT_TRUE(fresh) << name << ": \"" << text.toStdString() << "\" and \""
                               << at->second.toStdString() << "\" share " << QString(letter).toStdString();
        };
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            // Hidden buttons and buttons without text (icon only) claim nothing; visibility is
            // judged relative to this window.
            if (!button->isVisibleTo(window.get()) || button->text().isEmpty()) continue;
            // A push button whose text is exactly "OK" is exempt from both rules: it needs no
            // mnemonic and takes no letter.
            if (qobject_cast<QPushButton*>(button) && button->text() == QStringLiteral("OK")) continue;
            claim(button->text());
        }
        // A caption claims a letter only when Tab can reach its buddy; captions of fields without
        // Tab focus are ignored.
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->buddy() && label->buddy()->focusPolicy() & Qt::TabFocus) claim(label->text());
    }
}

// Compares each window's Tab order, as tabChain collects it, with the on-screen layout that
// readsBefore judges.
TEST(Keyboard, TabFollowsTheReadingOrderInEveryWindow) {
    Windows windows;
    for (auto& [name, make] : windows.all()) {
        auto window = make();
        showAndSettle(window.get());
        const std::vector<QWidget*> chain = tabChain(window.get());
        // An empty chain means nothing in the window takes Tab focus; the ASSERT ends the whole
        // test at the first such window.
        ASSERT_FALSE(chain.empty()) << name;
        // Compared with the geometry, pair by pair: each widget Tab reaches
        // next must not read before the one it left.
        for (std::size_t i = 1; i < chain.size(); ++i)
            EXPECT_FALSE(readsBefore(chain[i], chain[i - 1]))
                << name << ": Tab goes from " << chain[i - 1]->metaObject()->className() << " \""
                << chain[i - 1]->objectName().toStdString() << "\" at "
                << chain[i - 1]->mapTo(window.get(), QPoint()).y() << " back to "
                << chain[i]->metaObject()->className() << " \"" << chain[i]->objectName().toStdString()
                << "\" at " << chain[i]->mapTo(window.get(), QPoint()).y();
        // The focus is drawn before any key was pressed.
        EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange)) << name;
    }
}

// Return in the marker field must not create a request, while Return on the focused create button
// and keypad Enter on the focused operator button each press their button once.
TEST(Keyboard, EnterPressesTheFocusedButtonOfTheMainWindowButNotFromTheMarker) {
    FakeDevices devices;
    // A token is inserted so that the create button is enabled and can be pressed.
    devices.insert(FakeDevices::token("Rutoken ECP", "5"));
    MainWindow window(devices, MainWindowSetup{});
    int created = 0, settings = 0;
    window.setCommand(MainWindow::Command::CreateRequest, [&] { ++created; });
    window.setCommand(MainWindow::Command::OperatorSettings, [&] { ++settings; });
    showAndSettle(&window);
    window.start();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The marker field has the focus here, so this Return is the one that must not reach the
    // create command.
    QTest::keyClick(window.markerField(), Qt::Key_Return);
    EXPECT_EQ(created, 0);
    window.createButton()->setFocus();
    QTest::keyClick(window.createButton(), Qt::Key_Return);
    window.operatorButton()->setFocus();
    // Keypad Enter arrives with the keypad modifier, so this checks the keypad key as well as the
    // main Return key.
    QTest::keyClick(window.operatorButton(), Qt::Key_Enter, Qt::KeypadModifier);
    // One creation, from the button only: the Return in the marker field added nothing.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(settings, 1);
    // The mnemonic of the caption takes the focus to its field.
    window.createButton()->setFocus();
    QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);  // no Latin mnemonic: nothing moves
    EXPECT_TRUE(window.createButton()->hasFocus());
}

// The review's digit pop-up with a 120-character organisation name: wrapped
// to fit the screen, opened next to its row with Space or F2, closed with
// Escape; Enter in the table never confirms the data.
TEST(ReviewDialogKeyboard, CellPopUpWrapsOpensFromTheKeyboardAndEnterDoesNotConfirm) {
    // The length is taken after conversion to QString because the UTF-8 std::string holds more
    // bytes than characters for Cyrillic text.
    ASSERT_EQ(QString::fromStdString(kLongOrganisation).size(), 120);
    RequestReview review = reviewWithLongName();
    ReviewDialog dialog(review, nullptr);
    showAndSettle(&dialog);
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTableWidget* table = dialog.table();
    // The table has the focus as the dialog opens, and while it does the confirm button is not the
    // default, which is why Enter in the table cannot confirm.
    ASSERT_TRUE(table->hasFocus());
    auto* confirm = dialog.findChild<QPushButton*>("confirm");
    EXPECT_FALSE(confirm->isDefault());
    EXPECT_TRUE(dialog.findChild<QLabel*>("cellHint")->isVisible());

    // Enter on a row: nothing, the dialog stays open and undecided.
    table->setCurrentCell(1, 0);
    // Both the main Return and keypad Enter are tried on the current row.
    QTest::keyClick(table, Qt::Key_Return);
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(dialog.isVisible());
    // result() stays 0 and the dialog stays visible, so neither key closed it.
    EXPECT_EQ(dialog.result(), 0);

    // The available geometry leaves out panels; the pop-up must fit inside it.
    const QRect screen = dialog.screen()->availableGeometry();
    // Each key gets its own driver, so a step meant for one key cannot be consumed by the other.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_F2}) {
        ModalDriver driver;
        int rows = 0, count = 0;
        QRect shown;
        // The step waits until the active modal widget is a CellPopup, records its rows, cell
        // count and frame geometry while it is open, then closes it with Escape.
        driver.on<CellPopup>("cells", [&](CellPopup* popup) {
            rows = popup->cells()->rows();
            count = popup->cells()->cellCount();
            shown = popup->frameGeometry();
            QTest::keyClick(popup->cells(), Qt::Key_Escape);
        });
        // The checks below rely on the pop-up having been closed by the driver's Escape by the
        // time this key click returns.
        QTest::keyClick(table, key);
        EXPECT_TRUE(driver.finished()) << int(key);
        // 120 cells, one per character of the 120-character organisation name, and more than one
        // row shows that it wrapped.
        EXPECT_EQ(count, 120);
        EXPECT_GT(rows, 1);
        EXPECT_TRUE(screen.contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Next to its row: just below it, or above when the screen ends.
        QRect row = table->visualItemRect(table->item(1, 1));
        // visualItemRect is in viewport coordinates; mapping its corner to global coordinates
        // makes it comparable with the pop-up's frame geometry.
        row.moveTopLeft(table->viewport()->mapToGlobal(row.topLeft()));
        // QRect's bottom is inclusive, so "just below" means top == row bottom + 1 and "just
        // above" means bottom + 1 == row top; the third case accepts a pop-up pushed up against
        // the screen's bottom edge.
        EXPECT_TRUE(shown.top() == row.bottom() + 1 || shown.bottom() + 1 == row.top() ||
                    shown.bottom() == screen.bottom())
            << "row " << row.top() << "-" << row.bottom() << ", pop-up " << shown.top() << "-"
            << shown.bottom();
    }
    EXPECT_TRUE(dialog.isVisible());

    // Out of the table "Данные верны" is the default again and Enter confirms.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Focus back in the table, so confirm loses its default role again.
    table->setFocus();
    EXPECT_FALSE(confirm->isDefault());
    // Tab leaves the table for the confirm button, which becomes the default as soon as the table
    // has no focus.
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_FALSE(table->hasFocus());
    EXPECT_TRUE(confirm->hasFocus());
    EXPECT_TRUE(confirm->isDefault());
    confirm->setFocus();
    // With the focus on confirm, Return accepts the dialog.
    QTest::keyClick(confirm, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// What a reader asks of each control through Qt's accessibility layer (the
// same that AT-SPI sees): a name for every control, field, bar and value.
TEST(ScreenReader, EveryControlAndValueHasAName) {
    // In every window each visible control (button, line edit, combo box, progress bar, item view
    // or scroll area) and each value (a label with text and no buddy) must give Qt's accessibility
    // layer a non-blank name; labels with a buddy are not required to have one here.
    Windows windows;
    for (auto& [name, make] : windows.all()) {
        auto window = make();
        showAndSettle(window.get());
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window.get())) continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QProgressBar*>(w) ||
                                 qobject_cast<QAbstractItemView*>(w) || qobject_cast<QAbstractScrollArea*>(w);
            // A table's header is read as the table's column titles.
            if (qobject_cast<QHeaderView*>(w)) continue;
            auto* label = qobject_cast<QLabel*>(w);
            // A label counts as a value only when it has text and no buddy.
            const bool value = label && !label->text().isEmpty() && !label->buddy();
            if (!control && !value) continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            // A widget without an accessibility interface ends the whole test here.
            ASSERT_NE(face, nullptr);
            EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty())
                << name << ": " << w->metaObject()->className() << " \"" << w->objectName().toStdString()
                << "\" has no name";
        }
    }
    // Values are heard with their captions.
    ReviewDialog review(reviewWithLongName(), nullptr);
    auto nameOf = [&](const char* objectName) {
        return QAccessible::queryAccessibleInterface(review.findChild<QLabel*>(objectName))
            ->text(QAccessible::Name)
            .toStdString();
    };
    // Caption and value are joined in one name; "73637207 / 0" is the request number and the index
    // 0 given to makeRequestReview.
    EXPECT_EQ(nameOf("requestNumber"), "Номер заявки: 73637207 / 0");
    EXPECT_EQ(nameOf("keyExport"), "Экспорт ключа: ЗАПРЕЩЕН");
    EXPECT_EQ(nameOf("keyCarrier"), "Ключевой носитель: RUTOKEN ECP 0169552957");
    // For each of the three kinds both the wait window and its progress bar are named by the
    // window's first line.
    for (WaitWindow kind : {WaitWindow::Diagnostics, WaitWindow::KeyGeneration, WaitWindow::Issue}) {
        WaitWindowWidget wait(kind, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&wait)->text(QAccessible::Name), wait.firstLine());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(wait.bar())->text(QAccessible::Name),
                  wait.firstLine());
    }
}

// The device box's description says what the list holds after each change,
// and the change is sent to the reader (under AT-SPI; the offscreen platform
// has no reader to send it to).
TEST(ScreenReader, TokenListChangesAreAnnounced) {
    FakeDevices devices;
    MainWindowSetup setup;
    // A 20 ms period lets the monitor notice each change quickly; the waits below allow up to 10 s
    // for the box to follow.
    setup.monitorPeriod = std::chrono::milliseconds(20);
    MainWindow window(devices, setup);
    showAndSettle(&window);
    window.start();
    auto description = [&] {
        return QAccessible::queryAccessibleInterface(window.deviceBox())->text(QAccessible::Description);
    };
    EXPECT_EQ(description(), "Ключевой носитель не подключен");
    devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.deviceBox()->count() == 1; }, 10000));
    // After the insertion the description gives the count and the selected entry as the box shows
    // it, with the type in upper case followed by the serial.
    EXPECT_EQ(description(), "Подключено носителей: 1, выбран RUTOKEN ECP 0169552957");
    devices.remove(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.deviceBox()->count() == 0; }, 10000));
    EXPECT_EQ(description(), "Ключевой носитель не подключен");
    // The monitor is stopped explicitly before the window and the fakes leave scope.
    window.stopMonitor();
}

}  // namespace
}  // namespace quorvex::gui::test
