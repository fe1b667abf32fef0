#pragma once
#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/CaContacts.h"
#include "wizard/CarrierPanel.h"
#include "wizard/CertificateExpiryPanel.h"
#include "wizard/DeviceSource.h"
#include "wizard/TokenMonitor.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace quorvex::gui {

class LinkLabel;

// What the main window is started with.
struct MainWindowSetup {
    // Kinds of the installed GOST providers in provider-list order (1 and 2
    // are the two families the box names).
    std::vector<int> providerKinds;
    // The CA's telephone and web site for the contact label.
    QString caTelephone = QString::fromUtf8(kCaTelephone.data(), qsizetype(kCaTelephone.size()));
    QString caWebSite = QString::fromUtf8(kCaWebSite.data(), qsizetype(kCaWebSite.size()));
    // Token monitor period.
    std::chrono::milliseconds monitorPeriod{1000};
    // The daily reminder timer behind the panel's setting.
    ReminderTimerControl reminderTimer;
};

// The wizard's main window: the access marker, the two commands, the printing
// command, the provider family and the device list with the carrier panel.
// A background monitor keeps the device list current; it never calls into
// the window directly but posts each new list to the GUI thread.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    enum class Command { CreateRequest, GetCertificate, PrintCertificate, OperatorSettings, Diagnostics };

    MainWindow(DeviceSource& devices, const MainWindowSetup& setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What each button and shortcut runs; unset commands do nothing.
    void setCommand(Command command, std::function<void()> action);
    // Called, once the event loop is back, after the panel showed a token
    // (the user's choice or a refresh); not while a command runs.
    void setTokenShownHook(std::function<void()> hook) { tokenShown_ = std::move(hook); }
    bool commandRunning() const { return commandRunning_; }
    // Closing while a command runs asks this question (true: break it off);
    // on yes the window hides and `hook` ends the command on its cancel path.
    void setAbandonQuestion(std::function<bool()> question) { abandonQuestion_ = std::move(question); }
    void setAbandonHook(std::function<void()> hook) { abandonHook_ = std::move(hook); }
    bool abandoned() const { return abandoned_; }
    // A termination signal: what "Да" to closing during a command does,
    // unasked; every dialog still open goes as rejected, and the window
    // closes once the command has ended (at once when none runs).
    void breakOff();

    // Fills the device list, selects the first token and starts the monitor.
    void start();
    // Stops the monitor and waits for it; also done when the window closes.
    void stopMonitor();

    // The device list, re-read now (under the panel lock); selects the token in
    // that slot (any slot for -1), else the first one.
    void refreshDeviceList(std::optional<std::string> slotDescription, long slot);
    // The same in two halves, for a worker: the list is read on the calling
    // thread (under the panel lock) and applied on the GUI thread.
    DeviceSnapshot readDeviceList(std::optional<std::string> slotDescription, long slot);
    void applyDeviceList(const DeviceSnapshot& snapshot) { applySnapshot(snapshot); }
    // Shows the panel for a device box line (-1: none).
    void showCarrierInfo(int index);

    // The operator certificate's presence: the button text and place and the
    // "СЕРТИФИКАТ" label follow it. `viewer` opens the certificate.
    void showOperatorCertificate(bool present, std::function<void()> viewer = {});

    QString marker() const;
    void focusMarker();
    std::shared_ptr<const DeviceEntry> selectedToken() const { return selected_; }
    const std::vector<std::shared_ptr<const DeviceEntry>>& tokens() const { return tokens_; }

    // Controls, for the commands and for tests.
    QLineEdit* markerField() const { return marker_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* getButton() const { return get_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* operatorButton() const { return operator_; }
    QComboBox* providerBox() const { return providers_; }
    QComboBox* deviceBox() const { return devices_; }
    QGroupBox* carrierFrame() const { return carrierFrame_; }
    LinkLabel* panelLine(int index) const { return lines_[index]; }  // type, label, serial, memory, state
    LinkLabel* contactLabel() const { return contact_; }
    LinkLabel* certificateLabel() const { return certificate_; }
    CertificateExpiryPanel* expiryPanel() const { return expiry_; }

public slots:
    void accept() override {}  // Enter does nothing
    // Escape or closing while a command runs asks whether to break it off.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applySnapshot(const DeviceSnapshot& snapshot);
    void run(Command command);
    void applyEnablement();
    bool confirmAbandon();
    void announceDevices();
    void layoutPanel();
    // No other window of the system is in front of this one.
    bool isFrontWindow() const;

    DeviceSource& source_;
    MainWindowSetup setup_;
    DevicePanelLock panelLock_;
    std::unique_ptr<TokenMonitor> monitor_;
    unsigned long long appliedGeneration_ = 0;
    std::vector<std::shared_ptr<const DeviceEntry>> tokens_;
    std::shared_ptr<const DeviceEntry> selected_;
    std::map<Command, std::function<void()>> commands_;
    bool commandRunning_ = false;
    std::function<void()> tokenShown_;
    struct Enablement {
        bool create = true, get = true, marker = true;  // as built, before any list
    } enablement_;
    std::function<bool()> abandonQuestion_;
    std::function<void()> abandonHook_;
    bool abandoned_ = false;

    QLineEdit* marker_;
    QPushButton* create_;
    QPushButton* get_;
    QPushButton* print_;
    QPushButton* operator_;
    QComboBox* providers_;
    QComboBox* devices_;
    QGroupBox* carrierFrame_;
    LinkLabel* lines_[5];
    LinkLabel* contact_;
    LinkLabel* certificate_;
    CertificateExpiryPanel* expiry_;
};

}  // namespace quorvex::gui
